// Starting the web server and learning whether it serves.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/child_process.h"
#include "platform/posix/posix_platform.h"

namespace oculix {
namespace {

// Enough for a few lines of reasons; more is not kept.
constexpr size_t kSaidLimit = 4096;
// How often the pid file and the end are looked at once the server let go.
constexpr long kLookEveryMs = 5;

// The pid `pidFile` names, or -1.
pid_t NamedPid(const std::string& pidFile) {
  std::ifstream file(pidFile);
  long pid = -1;
  return file >> pid ? static_cast<pid_t>(pid) : -1;
}

// True once `pid` ended (and is reaped), with its code in `code`: the exit
// status, or 128 + the signal that ended it.
bool Ended(pid_t pid, int& code) {
  int status = 0;
  pid_t done = 0;
  do {
    done = waitpid(pid, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done != pid) return false;
  code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

// `program` in the running program's folder, unless its path is absolute.
std::string ResolvedProgram(const std::string& program) {
  if (!program.empty() && program[0] != '/') {
    return RunningProgramFolder() + "/" + program;
  }
  return program;
}

// Starts `resolved` with its standard error on the pipe `errors`. Our
// writing end closes here: the pipe ends when the server lets go of its
// own. The reading end closes too when the start fails.
Status SpawnWithErrorsTo(const std::string& resolved,
                         const std::vector<std::string>& arguments,
                         const std::string& folder, const int errors[2],
                         pid_t& pid) {
  std::vector<std::string> argv = {resolved};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const Status started = SpawnChild(resolved, std::move(argv), OwnEnvironment(),
                                    folder, {.errors = errors[1]}, pid);
  close(errors[1]);
  if (!started) close(errors[0]);
  return started;
}

enum class PipeNews { kNothing, kLetGo, kBroken };

// Waits up to `waitMs` for the server's words on `pipe`, and keeps them in
// `said` up to kSaidLimit. kLetGo once every writer let go of the pipe,
// kBroken when it cannot be watched.
PipeNews ReadSaid(int pipe, long waitMs, std::string& said) {
  pollfd watch{pipe, POLLIN, 0};
  const int ready = poll(&watch, 1, static_cast<int>(waitMs));
  if (ready < 0 && errno != EINTR) return PipeNews::kBroken;
  if (ready <= 0) return PipeNews::kNothing;
  char buffer[512];
  const ssize_t got = read(pipe, buffer, sizeof buffer);
  if (got < 0 && errno == EINTR) return PipeNews::kNothing;
  if (got <= 0) return PipeNews::kLetGo;
  if (said.size() < kSaidLimit) said.append(buffer, static_cast<size_t>(got));
  return PipeNews::kNothing;
}

// After the server let go of the pipe: kEnded (its code in `exitCode`),
// kServing once the pid file names it, else kNoAnswer after a short pause.
ServerStart::Kind LookAfterLetGo(pid_t pid, const std::string& pidFile,
                                 int& exitCode) {
  if (Ended(pid, exitCode)) return ServerStart::Kind::kEnded;
  if (NamedPid(pidFile) == pid) return ServerStart::Kind::kServing;
  timespec pause{0, kLookEveryMs * 1000000L};
  nanosleep(&pause, nullptr);
  return ServerStart::Kind::kNoAnswer;
}

// Watches the server's start for up to `boundMs`, with what it says on
// `pipe`, into `outcome`; true once it let go of the pipe.
bool WatchStart(pid_t pid, int pipe, const std::string& pidFile,
                uint32_t boundMs, ServerStart& outcome) {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  outcome.kind = ServerStart::Kind::kNoAnswer;
  bool letGo = false;
  for (long spent = 0; spent < static_cast<long>(boundMs);
       spent = MillisecondsSince(start)) {
    if (letGo) {
      // It let go of the pipe: it serves, or it is ending.
      outcome.kind = LookAfterLetGo(pid, pidFile, outcome.exitCode);
      if (outcome.kind != ServerStart::Kind::kNoAnswer) break;
      continue;
    }
    const PipeNews news =
        ReadSaid(pipe, static_cast<long>(boundMs) - spent, outcome.said);
    if (news == PipeNews::kBroken) break;
    if (news == PipeNews::kLetGo) letGo = true;
  }
  return letGo;
}

}  // namespace

Status PosixPlatform::StartServer(const std::string& program,
                                  const std::vector<std::string>& arguments,
                                  const std::string& folder,
                                  const std::string& pidFile, uint32_t boundMs,
                                  ServerStart& outcome) {
  outcome = ServerStart{};
  const std::string resolved = ResolvedProgram(program);
  if (access(resolved.c_str(), X_OK) != 0) {
    return Status::Failure(resolved + ": no such program");
  }
  int errors[2];
  if (pipe2(errors, O_CLOEXEC) != 0) {
    return Status::Failure(std::string("cannot make a pipe: ") +
                           std::strerror(errno));
  }
  ReapServer();
  pid_t pid = -1;
  const Status started =
      SpawnWithErrorsTo(resolved, arguments, folder, errors, pid);
  if (!started) return started;
  serverPid_ = pid;

  const bool letGo = WatchStart(pid, errors[0], pidFile, boundMs, outcome);
  // An ended server was reaped.
  if (outcome.kind == ServerStart::Kind::kEnded) serverPid_ = -1;
  // A server still starting keeps the pipe: closing it would end it at its
  // next line there. One descriptor, left to the end of the process.
  if (letGo || outcome.kind != ServerStart::Kind::kNoAnswer) close(errors[0]);
  return Status::Ok();
}

void PosixPlatform::ReapServer() {
  if (serverPid_ <= 0) return;
  int code = 0;
  if (Ended(serverPid_, code)) serverPid_ = -1;
}

}  // namespace oculix
