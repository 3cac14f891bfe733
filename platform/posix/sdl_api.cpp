/*
 * Opens SDL2 at run time and fills a table of its function pointers, all or nothing. The first
 * LoadSdl call does the work; later calls get the same table or the same error text, so a failed
 * load is not tried again.
 */
#include "platform/posix/sdl_api.h"

#include <dlfcn.h>

#include <mutex>

namespace oculix {
namespace {

struct Loaded {
  SdlApi api;
  bool ok = false;
  std::string error;
};

Loaded LoadAll() {
  Loaded loaded;
  // Never closed: SDL's audio thread and handlers live as long as we do.
  void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NODELETE);
  if (library == nullptr) {
    const char* reason = dlerror();
    loaded.error = std::string("cannot load SDL2 (package libsdl2-2.0-0): ") +
                   (reason != nullptr ? reason : "libSDL2-2.0.so.0");
    return loaded;
  }
// Member, pointer type and symbol all come from one name in the list. The first symbol not found
// ends the load with ok still false.
#define OCULIX_SDL_BIND(name)                                             \
  loaded.api.name =                                                       \
      reinterpret_cast<decltype(loaded.api.name)>(dlsym(library, #name)); \
  if (loaded.api.name == nullptr) {                                       \
    loaded.error = "cannot load SDL2: it has no " #name;                  \
    return loaded;                                                        \
  }
  OCULIX_SDL_FUNCTIONS(OCULIX_SDL_BIND)
#undef OCULIX_SDL_BIND
  loaded.ok = true;
  return loaded;
}

}  // namespace

const SdlApi* LoadSdl(std::string& error) {
  static const Loaded loaded = LoadAll();
  if (!loaded.ok) {
    error = loaded.error;
    return nullptr;
  }
  return &loaded.api;
}

}  // namespace oculix
