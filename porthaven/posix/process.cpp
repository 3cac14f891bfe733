/*
 * Handles the process side of the server on POSIX: its program path, pid file, stop signals, open
 * file limit and standard streams. RunningPorthaven reads the pid that WritePidFile left and
 * checks it against /proc, and StopPorthaven then ends that process. BlockStopSignals and
 * WaitForStopSignal share one signal set, so what is blocked is also what is waited for.
 */
#include "porthaven/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace porthaven {
namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // A closed terminal, or a service manager's reload: the same clean end.
  sigaddset(&signals, SIGHUP);
  return signals;
}

std::optional<long> ReadPid(const std::string& path) {
  std::ifstream file(path);
  long pid = 0;
  // Zero and negative numbers address process groups in kill, so they must not pass as a pid.
  if (!(file >> pid) || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return {};
  return resolved;
}

std::string ProgramFolder() {
  const std::string program = RealPath("/proc/self/exe");
  const std::size_t slash = program.rfind('/');
  if (slash == std::string::npos) return {};
  // "/opt/p/porthaven" gives "/opt/p"; a program directly under the root gives "/", not an empty
  // string, which would mean failure.
  return slash == 0 ? "/" : program.substr(0, slash);
}

bool WritePidFile(const std::string& path) {
  const std::string temporary = path + ".new";
  {
    std::ofstream file(temporary, std::ios::trunc);
    file << getpid() << '\n';
    if (!file.flush()) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

void RemovePidFile(const std::string& path) {
  // A missing or unreadable file gives no pid, which equals no number, so nothing is removed.
  if (ReadPid(path) == static_cast<long>(getpid())) {
    std::remove(path.c_str());
  }
}

std::optional<long> RunningPorthaven(const std::string& pidPath) {
  const std::optional<long> pid = ReadPid(pidPath);
  if (!pid || *pid == static_cast<long>(getpid())) return std::nullopt;
  // Signal 0 sends nothing and only tests that the process exists; EPERM means it does, under
  // another user.
  if (kill(static_cast<pid_t>(*pid), 0) != 0 && errno != EPERM) {
    return std::nullopt;
  }
  // A reinstalled program file shows as "... (deleted)" for the old process,
  // which is still the Porthaven of this folder.
  std::string theirs(PATH_MAX, '\0');
  const std::string link = "/proc/" + std::to_string(*pid) + "/exe";
  const ssize_t length = readlink(link.c_str(), theirs.data(), theirs.size());
  if (length <= 0) return std::nullopt;
  // readlink adds no terminating zero, so its return value sets the length.
  theirs.resize(static_cast<std::size_t>(length));
  const std::string deleted = " (deleted)";
  if (theirs.ends_with(deleted)) theirs.resize(theirs.size() - deleted.size());
  // A pid from an old file may meanwhile belong to an unrelated program; comparing program files
  // rules that out.
  if (theirs != RealPath("/proc/self/exe")) return std::nullopt;
  return pid;
}

std::string StopCommand(long pid) { return "kill " + std::to_string(pid); }

bool StopPorthaven(long pid, int boundMs) {
  const pid_t process = static_cast<pid_t>(pid);
  // ESRCH means the process had already ended, which counts as success.
  if (kill(process, SIGTERM) != 0) return errno == ESRCH;
  // Looks every 5 ms, and at least once for a bound of 0; a bound of 20 gives five looks, at 0, 5,
  // 10, 15 and 20.
  for (int waited = 0; waited <= boundMs; waited += 5) {
    // Gone, or ended and waiting for its parent to collect it.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    for (int i = 0; i < 3 && stat >> field; ++i) {
    }
    if (!stat || field == "Z") return true;
    usleep(5000);
  }
  return false;
}

void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
      limit.rlim_cur < limit.rlim_max) {
    // A process may raise its soft limit up to the hard one without privileges.
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

unsigned OpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  // The cap also covers an unlimited value, which would not fit in unsigned.
  return limit.rlim_cur > 1000000 ? 1000000
                                  : static_cast<unsigned>(limit.rlim_cur);
}

void ReleaseStandardStreams() {
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nothing < 0) return;
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    dup2(nothing, stream);
  }
  // If a standard stream was closed before, open returned its number, and closing that would undo
  // the work.
  if (nothing > STDERR_FILENO) close(nothing);
}

void BlockStopSignals() {
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

std::string WaitForStopSignal() {
  const sigset_t signals = StopSignals();
  int received = 0;
  // A signal that arrived after blocking stays pending, so it is received here even if it came
  // before this call.
  while (sigwait(&signals, &received) != 0) {
  }
  return received == SIGINT   ? "SIGINT"
         : received == SIGHUP ? "SIGHUP"
                              : "SIGTERM";
}

}  // namespace porthaven
