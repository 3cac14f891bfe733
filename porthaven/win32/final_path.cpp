/*
 * Asks Windows for the path behind an open handle, growing the buffer once if needed, then strips
 * the long-path prefix.
 */
#include "porthaven/win32/final_path.h"

#include <windows.h>

namespace porthaven {

std::string FinalPath(void* handle) {
  std::string path(MAX_PATH, '\0');
  DWORD length = GetFinalPathNameByHandleA(handle, path.data(),
                                           static_cast<DWORD>(path.size()),
                                           FILE_NAME_NORMALIZED);
  // On success the length excludes the terminator; a length that does not fit is the size needed.
  if (length >= path.size()) {
    path.resize(length + 1);
    length = GetFinalPathNameByHandleA(handle, path.data(),
                                       static_cast<DWORD>(path.size()),
                                       FILE_NAME_NORMALIZED);
  }
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  // Tested first, because the shorter prefix matches network paths too.
  if (path.rfind("\\\\?\\UNC\\", 0) == 0) {
    path.erase(2, 6);  // \\?\UNC\server\share -> \\server\share
  } else if (path.rfind("\\\\?\\", 0) == 0) {
    path.erase(0, 4);  // \\?\C:\folder -> C:\folder
  }
  return path;
}

}  // namespace porthaven
