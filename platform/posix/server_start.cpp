// Starting the web server and learning whether it serves.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/posix/posix_platform.h"

extern char** environ;

namespace oculix {
namespace {

// Enough for a few lines of reasons; more is not kept.
constexpr size_t kSaidLimit = 4096;
// How often the pid file and the end are looked at once the server let go.
constexpr long kLookEveryMs = 5;

long MillisecondsSince(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000L +
         (now.tv_nsec - start.tv_nsec) / 1000000L;
}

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

Status Spawn(const std::string& path, const std::vector<std::string>& args,
             const std::string& folder, int errorOut, pid_t& pid) {
  std::vector<std::string> argv = {path};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& text : argv) raw.push_back(text.data());
  raw.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                   O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errorOut, STDERR_FILENO);
  if (!folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own, so that it outlives us and a Ctrl+C on our
  // console does not reach it; default signal handling and no blocked
  // signals, whatever ours are.
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID |
                                            POSIX_SPAWN_SETSIGDEF |
                                            POSIX_SPAWN_SETSIGMASK);
  const int failed = posix_spawn(&pid, path.c_str(), &actions, &attributes,
                                 raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    return Status::Failure("cannot start " + path + ": " +
                           std::strerror(failed));
  }
  return Status::Ok();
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
  const Status started = Spawn(resolved, arguments, folder, errors[1], pid);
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
