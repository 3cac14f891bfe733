#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/win32_platform.h"

namespace oculix {
namespace {

// A handle that the started program inherits, closed again once it runs.
class InheritedHandle {
 public:
  explicit InheritedHandle(HANDLE handle) : handle_(handle) {}
  ~InheritedHandle() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
  }
  InheritedHandle(const InheritedHandle&) = delete;
  InheritedHandle& operator=(const InheritedHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

HANDLE OpenNullDevice() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     OPEN_EXISTING, 0, nullptr);
}

HANDLE InheritableCopy(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy,
                       0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

// Runs `commandLine` as WinExec(commandLine, SW_HIDE) does (the same program
// search, starting in the folder of the running program), but with its
// standard input and output on the null device and no console of ours: a
// hidden program's output must not run into our console lines, as it would
// through the console and the standard handles that WinExec passes on.
// Errors still reach our standard error. Never waits for the program.
bool RunHidden(const std::string& commandLine) {
  const InheritedHandle nothing(OpenNullDevice());
  const InheritedHandle errors(InheritableCopy(GetStdHandle(STD_ERROR_HANDLE)));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = nothing.get();
  startup.hStdOutput = nothing.get();
  startup.hStdError = errors.get() != nullptr ? errors.get() : nothing.get();
  std::vector<char> writable(commandLine.begin(), commandLine.end());
  writable.push_back('\0');
  PROCESS_INFORMATION started{};
  // A console of its own, never shown: our Ctrl+C does not reach it.
  if (!CreateProcessA(nullptr, writable.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr,
                      nullptr, &startup, &started)) {
    return false;
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}

// Folder of the running program, without a trailing separator.
std::string RunningProgramFolder() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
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

}  // namespace

// A relative program beside ours is named by its full path: the system's
// own search looks in our folder only for a bare file name, and the server
// lies in a subfolder. The folder is one level below ours, so ".." leads
// back.
bool Win32Platform::StartProgram(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::string& folder) {
  std::string commandLine = program;
  const std::string beside = RunningProgramFolder() + "\\" + program;
  const DWORD attributes = GetFileAttributesA(beside.c_str());
  if (!program.empty() && program.find(':') == std::string::npos &&
      program[0] != '\\' && attributes != INVALID_FILE_ATTRIBUTES &&
      !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    commandLine = "\"" + beside + "\"";
  }
  for (const std::string& argument : arguments) {
    commandLine.append(" ").append(argument);
  }
  const bool entered = !folder.empty() && SetCurrentDirectoryA(folder.c_str());
  const bool started = RunHidden(commandLine);
  if (entered) SetCurrentDirectoryA("..");
  return started;
}

bool Win32Platform::RunCommandLine(const std::string& commandLine) {
  return RunHidden(commandLine);
}

bool Win32Platform::LockWorkstation() {
  char buffer[MAX_PATH + 64] = {};
  const UINT length = GetSystemDirectoryA(buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  std::string commandLine(buffer, length);
  commandLine.append("\\rundll32.exe user32.dll, LockWorkStation");
  return RunHidden(commandLine);
}

}  // namespace oculix
