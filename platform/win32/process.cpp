/*
 * Starts programs without a window and keeps track of the command line started last. ProgramLaunch
 * turns a program, its arguments and a folder into a Launch, and RunHidden makes a process from
 * it; StartProgram, RunCommandLine and LockWorkstation all go through RunHidden. RunCommandLine
 * keeps the process handle in commandProcess_, which CommandLineRunning polls and closes once the
 * process has ended. Only the lock waits for what it started, and only for a bounded time.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/launch.h"
#include "platform/win32/win32_platform.h"

namespace oculix {
namespace {

// How long the workstation lock may take to report a failure.
constexpr DWORD kLockAnswerMs = 1000;

// Opened inheritable, as the child can use it as a standard handle only if it inherits it. The
// caller closes it.
HANDLE OpenNullDevice() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     OPEN_EXISTING, 0, nullptr);
}

// Null when there is nothing to copy, as in a program without a standard error; RunHidden then
// falls back to the null device.
HANDLE InheritableCopy(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy,
                       0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

// Folder of the running program, without a trailing separator.
std::string RunningProgramFolder() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    // A path that does not fit is cut, and the length returned equals the buffer size. So only a
    // smaller length means a whole path; otherwise the buffer doubles, from 260 to 520 and on.
    const DWORD length = GetModuleFileNameA(nullptr, path.data(),
                                            static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string()
                                        : path.substr(0, separator);
}

// A colon anywhere rules a path out: "C:tool.exe" does not count as relative, nor does
// "\tool.exe", but "bin\tool.exe" does.
bool IsRelative(const std::string& path) {
  return !path.empty() && path[0] != '\\' && path[0] != '/' &&
         path.find(':') == std::string::npos;
}

bool IsFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// `path` made absolute against our working folder; unchanged when the
// system cannot.
std::string FullPath(const std::string& path) {
  std::string full(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetFullPathNameA(
        path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    // Here the length is the size needed, closing null included. For a path of 300 characters the
    // first call returns 301 and the second 300, which is below 301 and ends the loop.
    full.resize(length);
  }
}

}  // namespace

Status RunHidden(const Launch& launch, const std::string& what,
                 HANDLE* process) {
  // Both objects close our handles on every return; a started child has inherited its own by then.
  // `launch.errors` stays the caller's to close.
  const OwnedHandle nothing(OpenNullDevice());
  const OwnedHandle ourErrors(
      launch.errors != nullptr
          ? nullptr
          : InheritableCopy(GetStdHandle(STD_ERROR_HANDLE)));
  const HANDLE errors =
      launch.errors != nullptr ? launch.errors : ourErrors.get();
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = nothing.get();
  startup.hStdOutput = nothing.get();
  startup.hStdError = errors != nullptr ? errors : nothing.get();
  // CreateProcessA may write into the command line.
  std::vector<char> writable(launch.commandLine.begin(),
                             launch.commandLine.end());
  writable.push_back('\0');
  PROCESS_INFORMATION started{};
  // A console of its own, never shown: our Ctrl+C does not reach it.
  if (!CreateProcessA(
          launch.application.empty() ? nullptr : launch.application.c_str(),
          writable.data(), nullptr, nullptr, TRUE,
          (launch.detached ? DETACHED_PROCESS : CREATE_NO_WINDOW) |
              CREATE_NEW_PROCESS_GROUP,
          launch.environment,
          launch.folder.empty() ? nullptr : launch.folder.c_str(), &startup,
          &started)) {
    const DWORD error = GetLastError();
    return Status::Failure("cannot start " + what + ": " +
                           SystemMessage(error));
  }
  CloseHandle(started.hThread);
  if (process != nullptr) {
    *process = started.hProcess;
  } else {
    CloseHandle(started.hProcess);
  }
  return Status::Ok();
}

Launch ProgramLaunch(const std::string& program,
                     const std::vector<std::string>& arguments,
                     const std::string& folder) {
  // A relative program beside ours is named by its full path: the system's
  // own search looks in our folder only for a bare file name, and the
  // server lies in a subfolder.
  std::string resolved = program;
  if (IsRelative(program)) {
    const std::string beside = RunningProgramFolder() + "\\" + program;
    if (IsFile(beside)) resolved = beside;
  }
  Launch launch;
  // Naming the application turns the system's search off, so it is set only when the file was
  // found beside us. With our program in "C:\app", "bin\tool.exe" becomes "C:\app\bin\tool.exe";
  // if that is no file, the name stays as given and is searched for.
  if (resolved != program) launch.application = resolved;
  // The program's name is read up to the closing quote, without escapes;
  // a file name holds no quote.
  launch.commandLine = "\"" + resolved + "\"";
  for (const std::string& argument : arguments) {
    launch.commandLine.append(" ").append(QuoteArgument(argument));
  }
  // The child starts in its folder; ours stays as it is.
  if (!folder.empty()) launch.folder = FullPath(folder);
  return launch;
}

Status Win32Platform::StartProgram(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   const std::string& folder) {
  const Launch launch = ProgramLaunch(program, arguments, folder);
  return RunHidden(launch,
                   launch.application.empty() ? program : launch.application);
}

Status Win32Platform::RunCommandLine(const std::string& commandLine,
                                     const Environment& environment) {
  // Must outlive RunHidden, which reads it through the bare pointer in `launch`.
  std::vector<char> block;
  Launch launch;
  launch.commandLine = commandLine;
  if (!environment.empty()) {
    block = MergedEnvironmentBlock(environment);
    launch.environment = block.data();
  }
  HANDLE process = nullptr;
  const Status started = RunHidden(launch, commandLine, &process);
  if (!started) return started;
  // Closing the handle does not end the process: an earlier command may run on, but
  // CommandLineRunning now speaks of the new one. A failed start returned above and leaves the old
  // handle in place.
  if (commandProcess_ != nullptr) CloseHandle(commandProcess_);
  commandProcess_ = process;
  return Status::Ok();
}

bool Win32Platform::CommandLineRunning() {
  if (commandProcess_ == nullptr) return false;
  // A wait of 0 ms asks without blocking. Any answer but a timeout counts as ended and drops the
  // handle, so later calls return false at once.
  if (WaitForSingleObject(commandProcess_, 0) == WAIT_TIMEOUT) return true;
  CloseHandle(commandProcess_);
  commandProcess_ = nullptr;
  return false;
}

Status Win32Platform::LockWorkstation() {
  char buffer[MAX_PATH + 64] = {};
  const UINT length = GetSystemDirectoryA(buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return Status::Failure("cannot find the system folder: " +
                           SystemMessage(GetLastError()));
  }
  Launch launch;
  // The full path names the system folder's rundll32.exe instead of leaving the choice to the
  // program search.
  launch.commandLine = std::string(buffer, length);
  launch.commandLine.append("\\rundll32.exe user32.dll, LockWorkStation");
  HANDLE process = nullptr;
  const Status started = RunHidden(launch, "rundll32.exe", &process);
  if (!started) return started;
  const OwnedHandle lock(process);
  // A lock still at work after the bound counts as started.
  if (WaitForSingleObject(lock.get(), kLockAnswerMs) != WAIT_OBJECT_0) {
    return Status::Ok();
  }
  DWORD code = 0;
  if (GetExitCodeProcess(lock.get(), &code) && code != 0) {
    return Status::Failure(
        "rundll32.exe user32.dll, LockWorkStation "
        "ended with code " +
        std::to_string(code));
  }
  return Status::Ok();
}

}  // namespace oculix
