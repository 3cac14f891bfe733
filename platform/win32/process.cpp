#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/win32_platform.h"

namespace oculix {
namespace {

// WinExec reports success with a value above 31.
bool Exec(const std::string& commandLine) {
  return WinExec(commandLine.c_str(), SW_HIDE) > 31;
}

}  // namespace

// The program path stays relative: the system's program search starts in
// the folder of the running program, where the server's folder lies. The
// folder is one level below ours, so ".." leads back.
bool Win32Platform::StartProgram(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::string& folder) {
  std::string commandLine = program;
  for (const std::string& argument : arguments) {
    commandLine.append(" ").append(argument);
  }
  const bool entered = !folder.empty() && SetCurrentDirectoryA(folder.c_str());
  const bool started = Exec(commandLine);
  if (entered) SetCurrentDirectoryA("..");
  return started;
}

bool Win32Platform::RunCommandLine(const std::string& commandLine) {
  return Exec(commandLine);
}

bool Win32Platform::LockWorkstation() {
  char buffer[MAX_PATH + 64] = {};
  const UINT length = GetSystemDirectoryA(buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  std::string commandLine(buffer, length);
  commandLine.append("\\rundll32.exe user32.dll, LockWorkStation");
  return Exec(commandLine);
}

}  // namespace oculix
