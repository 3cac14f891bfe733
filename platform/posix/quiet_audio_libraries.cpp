#include "platform/posix/quiet_audio_libraries.h"

#include <dlfcn.h>

namespace oculix {
namespace {

// The shape of ALSA's error handler (alsa/error.h), declared here so that
// no ALSA headers or link are needed: SDL loads the library at run time.
using AlsaErrorHandler = void (*)(const char* file, int line,
                                  const char* function, int error,
                                  const char* format, ...);
using SetAlsaErrorHandler = int (*)(AlsaErrorHandler);

void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void IgnoreSdlLog(void*, int, SDL_LogPriority, const char*) {}

}  // namespace

void QuietAudioLibraries(const SdlApi& sdl) {
  sdl.SDL_LogSetOutputFunction(IgnoreSdlLog, nullptr);
  // The same library object that SDL will load later: the handler is one
  // per process. Never closed, so the handler stays in place.
  static void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
  if (alsa == nullptr) return;
  if (auto set = reinterpret_cast<SetAlsaErrorHandler>(
          dlsym(alsa, "snd_lib_error_set_handler"))) {
    set(IgnoreAlsaError);
  }
}

}  // namespace oculix
