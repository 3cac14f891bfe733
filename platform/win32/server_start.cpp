// Starting the web server and learning whether it serves.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/launch.h"
#include "platform/win32/win32_platform.h"

namespace oculix {
namespace {

// Enough for a few lines of reasons; more is not kept.
constexpr size_t kSaidLimit = 4096;
// How often the pipe, the pid file and the end are looked at: an anonymous
// pipe cannot be waited on together with the process.
constexpr DWORD kLookEveryMs = 5;

// The process id `pidFile` names, or 0. (C streams: the C++ ones would
// add their weight to every program that links the platform.)
DWORD NamedProcessId(const std::string& pidFile) {
  std::FILE* file = std::fopen(pidFile.c_str(), "r");
  if (file == nullptr) return 0;
  unsigned long id = 0;
  if (std::fscanf(file, "%lu", &id) != 1) id = 0;
  std::fclose(file);
  return static_cast<DWORD>(id);
}

// Takes what waits in the pipe into `said`; false once every writer let
// go of it (the server released its standard error, or ended).
bool Drain(HANDLE pipe, std::string& said) {
  for (;;) {
    DWORD waiting = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr)) {
      return false;
    }
    if (waiting == 0) return true;
    char buffer[512];
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr)) return false;
    if (said.size() < kSaidLimit) said.append(buffer, got);
  }
}

// Starts the server with its standard error on the pipe's `writing` end,
// which closes here: the pipe ends when the server lets go of its own.
Status LaunchWithErrorsTo(HANDLE writing, const std::string& program,
                          const std::vector<std::string>& arguments,
                          const std::string& folder, HANDLE* process) {
  const OwnedHandle writeEnd(writing);
  if (!SetHandleInformation(writing, HANDLE_FLAG_INHERIT,
                            HANDLE_FLAG_INHERIT)) {
    return Status::Failure("cannot hand a pipe on: " +
                           SystemMessage(GetLastError()));
  }
  Launch launch = ProgramLaunch(program, arguments, folder);
  launch.errors = writing;
  // Its end of the pipe must be its own: a console host started for it
  // would keep a copy of it open for as long as the server runs.
  launch.detached = true;
  return RunHidden(launch,
                   launch.application.empty() ? program : launch.application,
                   process);
}

// Watches the server's start for up to `boundMs`, with what it says on
// `pipe`, into `outcome`; true once it let go of the pipe.
bool WatchStart(HANDLE process, DWORD serverId, HANDLE pipe,
                const std::string& pidFile, uint32_t boundMs,
                ServerStart& outcome) {
  const ULONGLONG start = GetTickCount64();
  outcome.kind = ServerStart::Kind::kNoAnswer;
  bool letGo = false;
  while (GetTickCount64() - start < boundMs) {
    if (!letGo) letGo = !Drain(pipe, outcome.said);
    // A server that ends lets go too; what it said before is all in.
    if (WaitForSingleObject(process, letGo ? 0 : kLookEveryMs) ==
        WAIT_OBJECT_0) {
      if (!letGo) Drain(pipe, outcome.said);
      DWORD code = 0;
      GetExitCodeProcess(process, &code);
      outcome.kind = ServerStart::Kind::kEnded;
      outcome.exitCode = static_cast<int>(code);
      break;
    }
    if (letGo) {
      if (NamedProcessId(pidFile) == serverId) {
        outcome.kind = ServerStart::Kind::kServing;
        break;
      }
      Sleep(kLookEveryMs);
    }
  }
  return letGo;
}

}  // namespace

Status Win32Platform::StartServer(const std::string& program,
                                  const std::vector<std::string>& arguments,
                                  const std::string& folder,
                                  const std::string& pidFile, uint32_t boundMs,
                                  ServerStart& outcome) {
  outcome = ServerStart{};
  HANDLE reading = nullptr;
  HANDLE writing = nullptr;
  // Neither end is inherited by what else we start; the server gets the
  // writing end alone, made inheritable for its start.
  if (!CreatePipe(&reading, &writing, nullptr, 0)) {
    return Status::Failure("cannot make a pipe: " +
                           SystemMessage(GetLastError()));
  }
  OwnedHandle readEnd(reading);
  HANDLE process = nullptr;
  const Status started =
      LaunchWithErrorsTo(writing, program, arguments, folder, &process);
  if (!started) return started;
  const OwnedHandle server(process);
  const DWORD serverId = GetProcessId(process);

  const bool letGo =
      WatchStart(process, serverId, readEnd.get(), pidFile, boundMs, outcome);
  // A server still starting keeps the pipe: with no reader, its next line
  // there would fail. One handle, left to the end of the process.
  if (!letGo && outcome.kind == ServerStart::Kind::kNoAnswer) {
    readEnd.release();
  }
  return Status::Ok();
}

}  // namespace oculix
