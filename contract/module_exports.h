// For the module libraries: declares every function of the contract, so a
// definition whose parameters or result differ from the contract fails to
// compile, and OCULIX_EXPORT_EVERY makes a library that leaves one out fail
// to link (or, where a library may keep undefined symbols, to load).
#pragma once

#include "contract/module_abi.h"

#define OCULIX_DECLARE_EXPORT(need, result, name, parameters) \
  OCULIX_MODULE_EXPORT result OCULIX_MODULE_CALL name parameters;
OCULIX_CAMERA_EXPORTS(OCULIX_DECLARE_EXPORT)
OCULIX_MOTION_EXPORTS(OCULIX_DECLARE_EXPORT)
#undef OCULIX_DECLARE_EXPORT

// Used once in a module's exports file with its list
// (OCULIX_CAMERA_EXPORTS or OCULIX_MOTION_EXPORTS): a table kept in the
// library that refers to every function of the list, so each must be
// defined.
#define OCULIX_EXPORT_ADDRESS(need, result, name, parameters) \
  reinterpret_cast<const void*>(&name),
#define OCULIX_EXPORT_EVERY(LIST)                    \
  namespace {                                        \
  [[gnu::used]] const void* const kEveryExport[] = { \
      LIST(OCULIX_EXPORT_ADDRESS)};                  \
  }
