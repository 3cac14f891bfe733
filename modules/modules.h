// The module loader: binds the camera module ("Lensmod") and the motion
// module ("Motiscope") at run time and releases them at the end.
//
// The Monitor owns one table of each; every other part calls the modules
// through these slots. A slot is null when the library lacks that export;
// a library that lacks one the host needs is refused, naming it.
#pragma once

#include <string>

#include "contract/module_abi.h"
#include "platform/platform.h"
#include "settings/monitor_settings.h"

namespace oculix {

// One slot for every function of the contract (module_symbols.h), named
// after it: InitCamera, FastSnap, Motiscope_Get_Difference_Sum, ...
#define OCULIX_MODULE_SLOT(need, result, name, parameters) \
  abi::name##Fn name = nullptr;

struct CameraModule {
  LibraryHandle library = nullptr;
  OCULIX_CAMERA_EXPORTS(OCULIX_MODULE_SLOT)
};

struct MotionModule {
  LibraryHandle library = nullptr;
  OCULIX_MOTION_EXPORTS(OCULIX_MODULE_SLOT)
};

#undef OCULIX_MODULE_SLOT

// The motion module's reason for its last refusal, or a stand-in when it
// gives none.
std::string MotionRefusal(const MotionModule& motion);

// Binds both modules, hands over the camera requests of `settings`, starts
// the camera. A library that cannot be loaded is also reported with the
// system's reason on standard error.
bool LoadModules(Platform& platform, const MonitorSettings& settings,
                 CameraModule& camera, MotionModule& motion);
// Calls the bound release operations and frees the loaded libraries; safe
// after any failure of LoadModules. The tables are empty afterwards.
void ReleaseModules(Platform& platform, CameraModule& camera,
                    MotionModule& motion);

}  // namespace oculix
