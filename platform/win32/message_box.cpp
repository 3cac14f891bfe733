/*
 * Shows a message without an owner window and returns once the user closes it.
 */
#include <windows.h>

#include "platform/win32/win32_platform.h"

namespace oculix {

void Win32Platform::ShowMessageBox(const std::string& text,
                                   const std::string& caption) {
  MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK);
}

}  // namespace oculix
