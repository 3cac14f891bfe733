// Starting programs hidden: what process.cpp and server_start.cpp share.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/status.h"

namespace oculix {

// A handle closed when the object goes.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~OwnedHandle() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }
  // Gives the handle up without closing it.
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }

 private:
  HANDLE handle_;
};

// What to start and how.
struct Launch {
  std::string application;      // the program file; empty: searched
  std::string commandLine;      // the program's name and arguments
  std::string folder;           // working folder; empty: ours
  char* environment = nullptr;  // environment block; null: ours
  HANDLE errors = nullptr;      // inheritable standard error; null: ours
  // Without any console, not even a hidden one of its own: no console host
  // then holds a copy of its standard handles.
  bool detached = false;
};

// `program` with `arguments`, started in `folder`: a relative program
// beside ours is named by its full path, the folder made absolute.
Launch ProgramLaunch(const std::string& program,
                     const std::vector<std::string>& arguments,
                     const std::string& folder);

// Starts `launch` hidden, as WinExec(commandLine, SW_HIDE) does (the same
// program search when no application is named), but with its standard
// input and output on the null device and no console of ours: a hidden
// program's output must not run into our console lines. Its errors reach
// `launch.errors`, else our standard error. Never waits for the program;
// its process handle goes to `process` when wanted, and is closed
// otherwise. `what` names the program in a failure.
Status RunHidden(const Launch& launch, const std::string& what,
                 HANDLE* process = nullptr);

}  // namespace oculix
