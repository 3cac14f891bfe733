#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "platform/posix/posix_platform.h"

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
  // closed it. Without a display the text still reaches the user.
  if (DisplayAvailable() &&
      SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, caption.c_str(),
                               text.c_str(), nullptr) == 0) {
    return;
  }
  if (!caption.empty()) std::fprintf(stderr, "%s: ", caption.c_str());
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace oculix
