/*
 * Carries out file and thread operations and reports their failures as a Status. Opening and
 * closing are handed to RuntimeOpen and RuntimeClose; renaming and removing call Windows directly
 * and pass its last error to LastErrorFailure, which sorts it into a StatusCode.
 * Win32Platform::Calls and NativeSystemCalls give out the same object.
 */
#include "platform/system_calls.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/runtime_files.h"
#include "platform/win32/win32_platform.h"

namespace oculix {
namespace {

// A reader that holds the target open without sharing its deletion (the
// web server sending it, say) blocks a replacement for a moment.
constexpr int kReplaceTries = 10;
constexpr DWORD kReplacePauseMs = 20;

class Win32SystemCalls final : public SystemCalls {
 public:
  std::FILE* Open(const std::string& path, const char* mode,
                  Status& failure) override {
    return RuntimeOpen(path, mode, failure);
  }

  Status Close(std::FILE* file, const std::string& path) override {
    return RuntimeClose(file, path);
  }

  Status Rename(const std::string& from, const std::string& to) override {
    DWORD error = 0;
    // Only the two errors that a passing reader can cause are tried again; another one ends the
    // loop at once. Ten tries with 20 ms after each pause for about 200 ms in all before the last
    // error is returned.
    for (int attempt = 0; attempt < kReplaceTries; ++attempt) {
      if (MoveFileExA(from.c_str(), to.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return Status::Ok();
      }
      error = GetLastError();
      if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) {
        break;
      }
      Sleep(kReplacePauseMs);
    }
    return LastErrorFailure(error);
  }

  Status Remove(const std::string& path) override {
    if (DeleteFileA(path.c_str())) return Status::Ok();
    const DWORD error = GetLastError();
    // A file already gone is the result asked for, so removing it twice succeeds.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return Status::Ok();
    }
    return LastErrorFailure(error);
  }

  Status StartThread(std::thread& thread, std::function<void()> body) override {
    try {
      // `thread` must not hold a thread still to be joined: assigning over one ends the program.
      thread = std::thread(std::move(body));
    } catch (const std::system_error& error) {
      return Status::Failure("cannot start a thread: " +
                             error.code().message());
    }
    return Status::Ok();
  }
};

}  // namespace

SystemCalls& Win32Platform::Calls() { return NativeSystemCalls(); }

SystemCalls& NativeSystemCalls() {
  // Made on the first call and never destroyed, so the reference stays good until the process
  // ends.
  static auto* calls = new Win32SystemCalls;
  return *calls;
}

// The system's own error numbers, for the Win32 calls.
Status LastErrorFailure(unsigned long error) {
  // An error not listed below stays kFailed, but still carries the system's text.
  StatusCode code = StatusCode::kFailed;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      code = StatusCode::kNotFound;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      code = StatusCode::kRefused;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      code = StatusCode::kNoSpace;
      break;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_IO_DEVICE:
      code = StatusCode::kIoError;
      break;
    default:
      break;
  }
  const std::string text = code == StatusCode::kNoSpace
                               ? std::string("no space left on the disk")
                               : SystemMessage(error);
  return Status::Failure(code, text);
}

}  // namespace oculix
