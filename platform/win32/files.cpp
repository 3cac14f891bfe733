#include <windows.h>

#include <string>

#include "platform/system_calls.h"
#include "platform/win32/win32_platform.h"

namespace oculix {
namespace {

Status Failed(const std::string& what, const std::string& path, DWORD error) {
  return LastErrorFailure(error).Within(what + " " + path);
}

}  // namespace

Status Win32Platform::CopyFileOver(const std::string& from,
                                   const std::string& to) {
  // Written beside the target and moved over it, so that a reader never
  // sees a half-copied file.
  const std::string temporary = to + ".tmp";
  if (GetFileAttributesA(from.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return Failed("cannot read", from, GetLastError());
  }
  if (!CopyFileA(from.c_str(), temporary.c_str(), FALSE)) {
    const DWORD error = GetLastError();
    DeleteFileA(temporary.c_str());
    return Failed("cannot write", temporary, error);
  }
  // Retried while a reader holds the target (see Rename).
  if (const Status moved = Calls().Rename(temporary, to); !moved) {
    DeleteFileA(temporary.c_str());
    return moved.Within("cannot copy over " + to);
  }
  return Status::Ok();
}

}  // namespace oculix
