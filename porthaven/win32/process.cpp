#include "porthaven/process.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>

#include "porthaven/win32/final_path.h"

namespace porthaven {
namespace {

std::optional<long> ReadPid(const std::string& path) {
  std::ifstream file(path);
  long pid = 0;
  if (!(file >> pid) || pid <= 0) return std::nullopt;
  return pid;
}

// Which console event stopped us; set by the handler, read after the wait.
HANDLE stopEvent = nullptr;
std::atomic<const char*> stopName{"Ctrl+C"};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      stopName = "Ctrl+C";
      break;
    case CTRL_BREAK_EVENT:
      stopName = "Ctrl+Break";
      break;
    case CTRL_CLOSE_EVENT:
      stopName = "closing the console";
      break;
    default:
      stopName = "the end of the session";
      break;
  }
  SetEvent(stopEvent);
  // The system ends the process once this returns for a closing console or
  // session: wait a little so the main thread can stop the server cleanly.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT ||
      event == CTRL_SHUTDOWN_EVENT) {
    Sleep(2000);
  }
  return TRUE;
}

}  // namespace

std::string RealPath(const std::string& path) {
  const HANDLE handle = CreateFileA(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::string resolved = FinalPath(handle);
  CloseHandle(handle);
  return resolved;
}

std::string ProgramFolder() {
  std::string program(MAX_PATH, '\0');
  DWORD length = 0;
  for (;;) {
    length = GetModuleFileNameA(nullptr, program.data(),
                                static_cast<DWORD>(program.size()));
    if (length == 0) return {};
    if (length < program.size()) break;
    program.resize(program.size() * 2);
  }
  program.resize(length);
  const std::string real = RealPath(program);
  const std::size_t separator = real.find_last_of("\\/");
  if (separator == std::string::npos) return {};
  return real.substr(0, separator);
}

bool WritePidFile(const std::string& path) {
  const std::string temporary = path + ".new";
  {
    std::ofstream file(temporary, std::ios::trunc);
    file << GetCurrentProcessId() << '\n';
    if (!file.flush()) return false;
  }
  return MoveFileExA(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING) != FALSE;
}

void RemovePidFile(const std::string& path) {
  if (ReadPid(path) == static_cast<long>(GetCurrentProcessId())) {
    std::remove(path.c_str());
  }
}

std::optional<long> RunningPorthaven(const std::string& pidPath) {
  const std::optional<long> pid = ReadPid(pidPath);
  if (!pid || *pid == static_cast<long>(GetCurrentProcessId())) {
    return std::nullopt;
  }
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                     static_cast<DWORD>(*pid));
  if (process == nullptr) return std::nullopt;
  DWORD exitCode = 0;
  std::string theirs(32768, '\0');
  DWORD length = static_cast<DWORD>(theirs.size());
  const bool alive =
      GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE &&
      QueryFullProcessImageNameA(process, 0, theirs.data(), &length);
  CloseHandle(process);
  if (!alive) return std::nullopt;
  theirs.resize(length);
  std::string ours(32768, '\0');
  ours.resize(GetModuleFileNameA(nullptr, ours.data(),
                                 static_cast<DWORD>(ours.size())));
  const std::string theirReal = RealPath(theirs);
  // Paths on Windows ignore case.
  if (theirReal.empty() ||
      lstrcmpiA(theirReal.c_str(), RealPath(ours).c_str()) != 0) {
    return std::nullopt;
  }
  return pid;
}

// Started hidden, the server has no window to close: only a forced end
// stops it.
std::string StopCommand(long pid) {
  return "taskkill /F /PID " + std::to_string(pid);
}

bool StopPorthaven(long pid, int boundMs) {
  // A Porthaven on Windows has no stop request to answer: it is ended.
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                               static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  TerminateProcess(process, 0);
  const bool ended = WaitForSingleObject(
                         process, static_cast<DWORD>(boundMs)) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

// Sockets on Windows are not bound by a file limit.
void RaiseOpenFileLimit() {}

// The library waits with WSAPoll on Windows, which takes any number of
// sockets, and Windows sets no per-process limit on sockets that a server
// of this size reaches: the server's own ceiling on connections applies.
unsigned OpenFileLimit() { return 2 * 8192; }

void ReleaseStandardStreams() {
  std::fflush(stdout);
  std::fflush(stderr);
  // Reopening closes the inherited handles behind the streams.
  std::freopen("NUL", "r", stdin);
  std::freopen("NUL", "w", stdout);
  std::freopen("NUL", "w", stderr);
}

// Windows has no stop signals: Ctrl+C, Ctrl+Break and the closing of the
// console arrive as console events, on a thread of the system's.
void BlockStopSignals() {
  stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

std::string WaitForStopSignal() {
  if (stopEvent == nullptr) BlockStopSignals();
  WaitForSingleObject(stopEvent, INFINITE);
  return stopName.load();
}

}  // namespace porthaven
