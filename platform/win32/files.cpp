#include <windows.h>

#include <string>

#include "platform/win32/win32_platform.h"

namespace oculix {
namespace {

// A reader that holds the target open without sharing its deletion (a web
// server sending it, say) blocks the replacement for a moment.
constexpr int kReplaceTries = 10;
constexpr DWORD kReplacePauseMs = 20;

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
  DWORD error = 0;
  for (int attempt = 0; attempt < kReplaceTries; ++attempt) {
    if (MoveFileExA(temporary.c_str(), to.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return Status::Ok();
    }
    error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) {
      break;
    }
    Sleep(kReplacePauseMs);
  }
  DeleteFileA(temporary.c_str());
  return Failed("cannot copy over", to, error);
}

}  // namespace oculix
