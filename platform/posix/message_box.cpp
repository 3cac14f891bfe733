#include <cstdio>
#include <cstdlib>

#include "platform/posix/posix_platform.h"
#include "platform/posix/sdl_api.h"

namespace oculix {
namespace {

bool DisplayAvailable() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && x11[0] != '\0') ||
         (wayland != nullptr && wayland[0] != '\0');
}

}  // namespace

void PosixPlatform::ShowMessageBox(const std::string& text,
                                   const std::string& caption) {
  // SDL shows the box without being initialised, and returns once the user
  // closed it. Without a display, or without SDL, the text still reaches
  // the user.
  std::string loadError;  // the text below stands in for the box
  const SdlApi* sdl = DisplayAvailable() ? LoadSdl(loadError) : nullptr;
  if (sdl != nullptr &&
      sdl->SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, caption.c_str(),
                                    text.c_str(), nullptr) == 0) {
    return;
  }
  if (!caption.empty()) std::fprintf(stderr, "%s: ", caption.c_str());
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace oculix
