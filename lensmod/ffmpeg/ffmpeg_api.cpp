/*
 * Opens FFmpeg's shared libraries at run time and fills the function table that Ff() hands out.
 * LoadAll opens the libraries in order of dependency and binds the listed functions; LoadDevices
 * builds on its result and adds libavdevice. The outcome of either is kept in a function-local
 * static, so a failure is final for the process: later calls return the same error without another
 * try.
 */
#include "lensmod/ffmpeg/ffmpeg_api.h"

#include <dlfcn.h>

#include <mutex>

namespace lensmod {
namespace {

// The second macro level expands the version before quoting it: a major of 58 gives
// "libavutil.so.58", where a direct # would quote the macro's name.
#define LENSMOD_STRING(x) #x
#define LENSMOD_SONAME(library, major) \
  "lib" #library ".so." LENSMOD_STRING(major)

FfmpegApi api;

struct Loaded {
  bool ok = false;
  std::string error;
};

void* OpenLibrary(const char* soname, std::string& error) {
  // Global: libavformat finds libavcodec's symbols, as when linked.
  void* library = dlopen(soname, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
  if (library == nullptr) {
    // dlerror may return null, and std::string cannot be built from that, so the soname stands in.
    const char* reason = dlerror();
    error = std::string("cannot load FFmpeg: ") +
            (reason != nullptr ? reason : soname);
  }
  return library;
}

Loaded LoadAll() {
  Loaded loaded;
  void* avutil = OpenLibrary(LENSMOD_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR),
                             loaded.error);
  void* avcodec =
      avutil ? OpenLibrary(LENSMOD_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
                           loaded.error)
             : nullptr;
  void* avformat =
      avcodec ? OpenLibrary(LENSMOD_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR),
                            loaded.error)
              : nullptr;
  void* swscale =
      avformat ? OpenLibrary(LENSMOD_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR),
                             loaded.error)
               : nullptr;
  // A null from an earlier step is passed down the chain, so this one test covers all four
  // libraries, and the error is that of the first to fail.
  if (swscale == nullptr) return loaded;
  // Bound in a local copy first: if a function is missing, the shared table stays all null, not
  // half filled.
  FfmpegApi table;
#define LENSMOD_FFMPEG_BIND(library, name)                                    \
  table.name = reinterpret_cast<decltype(table.name)>(dlsym(library, #name)); \
  if (table.name == nullptr) {                                                \
    loaded.error = "cannot load FFmpeg: no " #name " in lib" #library;        \
    return loaded;                                                            \
  }
  LENSMOD_FFMPEG_FUNCTIONS(LENSMOD_FFMPEG_BIND)
#undef LENSMOD_FFMPEG_BIND
  api = table;
  // The module reports failures itself, once per outage; FFmpeg's own log
  // would repeat them on every retry.
  api.av_log_set_level(AV_LOG_QUIET);
  api.avformat_network_init();
  loaded.ok = true;
  return loaded;
}

Loaded LoadDevices() {
  Loaded loaded;
  // Goes through LoadFfmpeg, not LoadAll, so both loaders share one load and one table.
  if (!LoadFfmpeg(loaded.error)) return loaded;
  void* avdevice = OpenLibrary(
      LENSMOD_SONAME(avdevice, LIBAVDEVICE_VERSION_MAJOR), loaded.error);
  if (avdevice == nullptr) return loaded;
  auto registerAll = reinterpret_cast<decltype(&::avdevice_register_all)>(
      dlsym(avdevice, "avdevice_register_all"));
  if (registerAll == nullptr) {
    loaded.error = "cannot load FFmpeg: no avdevice_register_all";
    return loaded;
  }
  registerAll();
  loaded.ok = true;
  return loaded;
}

}  // namespace

bool LoadFfmpeg(std::string& error) {
  // C++ runs this initialiser once, and threads arriving meanwhile wait for it; `error` is left
  // untouched on success.
  static const Loaded loaded = LoadAll();
  if (!loaded.ok) error = loaded.error;
  return loaded.ok;
}

bool LoadFfmpegDevices(std::string& error) {
  static const Loaded loaded = LoadDevices();
  if (!loaded.ok) error = loaded.error;
  return loaded.ok;
}

const FfmpegApi& Ff() { return api; }

}  // namespace lensmod
