#include <windows.h>

#include <string>

#include "platform/win32/win32_platform.h"

namespace oculix {

bool Win32Platform::ChangeFolder(const std::string& path) {
  return SetCurrentDirectoryA(path.c_str()) != FALSE;
}

bool Win32Platform::CopyFileOver(const std::string& from,
                                 const std::string& to) {
  return CopyFileA(from.c_str(), to.c_str(), FALSE) != FALSE;
}

}  // namespace oculix
