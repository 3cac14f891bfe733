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

}  // namespace

Status PosixPlatform::StartServer(const std::string& program,
                                  const std::vector<std::string>& arguments,
                                  const std::string& folder,
                                  const std::string& pidFile, uint32_t boundMs,
                                  ServerStart& outcome) {
  outcome = ServerStart{};
  std::string resolved = program;
  if (!program.empty() && program[0] != '/') {
    resolved = RunningProgramFolder() + "/" + program;
  }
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
  std::vector<std::string> argv = {resolved};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const Status started = SpawnChild(resolved, std::move(argv), OwnEnvironment(),
                                    folder, {.errors = errors[1]}, pid);
  close(errors[1]);
  if (!started) {
    close(errors[0]);
    return started;
  }
  serverPid_ = pid;

  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  outcome.kind = ServerStart::Kind::kNoAnswer;
  bool letGo = false;
  for (long spent = 0; spent < static_cast<long>(boundMs);
       spent = MillisecondsSince(start)) {
    if (letGo) {
      // It let go of the pipe: it serves, or it is ending.
      if (Ended(pid, outcome.exitCode)) {
        serverPid_ = -1;
        outcome.kind = ServerStart::Kind::kEnded;
        break;
      }
      if (NamedPid(pidFile) == pid) {
        outcome.kind = ServerStart::Kind::kServing;
        break;
      }
      timespec pause{0, kLookEveryMs * 1000000L};
      nanosleep(&pause, nullptr);
      continue;
    }
    pollfd watch{errors[0], POLLIN, 0};
    const int ready =
        poll(&watch, 1, static_cast<int>(static_cast<long>(boundMs) - spent));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char buffer[512];
    const ssize_t got = read(errors[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      letGo = true;
      continue;
    }
    if (outcome.said.size() < kSaidLimit) {
      outcome.said.append(buffer, static_cast<size_t>(got));
    }
  }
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
