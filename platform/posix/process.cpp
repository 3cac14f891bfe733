#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/child_process.h"
#include "platform/posix/posix_platform.h"

namespace oculix {
namespace {

// How long the lock command may take to report a failure.
constexpr int kLockAnswerMs = 1000;

// Our environment with `extra` put over it.
std::vector<std::string> MergedEnvironment(const Environment& extra) {
  std::vector<std::string> merged;
  for (std::string& text : OwnEnvironment()) {
    bool replaced = false;
    for (const auto& [name, value] : extra) {
      if (text.size() > name.size() &&
          text.compare(0, name.size(), name) == 0 && text[name.size()] == '=') {
        replaced = true;
      }
    }
    if (!replaced) merged.push_back(std::move(text));
  }
  for (const auto& [name, value] : extra) merged.push_back(name + "=" + value);
  return merged;
}

// Starts "/bin/sh `arguments`..." as a child of ours (child_process.h).
Status SpawnShell(const std::vector<std::string>& arguments,
                  const std::string& folder, const Environment& environment,
                  ChildStreams streams, pid_t& pid) {
  std::vector<std::string> argv = {"/bin/sh"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return SpawnChild("/bin/sh", std::move(argv), MergedEnvironment(environment),
                    folder, streams, pid);
}

// A short-lived shell runs `script`, which starts the real work in the
// background and exits at once; we reap that shell, and the work is adopted
// by init. So nothing is ever left a zombie and we never wait for the work
// itself. The script text is fixed: every caller value reaches it as a
// positional argument, never as command text.
Status SpawnDetached(const std::string& script,
                     const std::vector<std::string>& args,
                     const std::string& folder, const Environment& environment,
                     ChildStreams streams = {}) {
  std::vector<std::string> arguments = {"-c", script, "oculix-launch"};
  arguments.insert(arguments.end(), args.begin(), args.end());
  pid_t pid = -1;
  if (Status started = SpawnShell(arguments, folder, environment, streams, pid);
      !started) {
    return started;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Status::Ok();
  return Status::Failure("the launcher shell failed");
}

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    if (folder.empty()) folder.push_back('.');
    std::string candidate = folder;
    candidate.append("/").append(program);
    if (IsExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

// Reads what `fd` delivers until its end or `boundMs`; false on time-out.
bool ReadUntilEnd(int fd, int boundMs, std::string& text) {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    const long spent = MillisecondsSince(start);
    if (spent >= boundMs) return false;
    pollfd watch{fd, POLLIN, 0};
    const int ready = poll(&watch, 1, static_cast<int>(boundMs - spent));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[512];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return true;
    if (text.size() < 4096) text.append(buffer, static_cast<size_t>(got));
  }
}

// The first line of `text` without its line end.
std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

}  // namespace

Status PosixPlatform::StartProgram(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   const std::string& folder) {
  std::string resolved = program;
  if (!program.empty() && program[0] != '/') {
    resolved = RunningProgramFolder();
    resolved.append("/").append(program);
  }
  if (!IsExecutableFile(resolved)) {
    return Status::Failure(resolved + ": no such program");
  }
  std::vector<std::string> args = {resolved};
  args.insert(args.end(), arguments.begin(), arguments.end());
  return SpawnDetached("\"$@\" &", args, folder, {});
}

Status PosixPlatform::RunCommandLine(const std::string& commandLine,
                                     const Environment& environment) {
  // One shell, our own child, started straight away: the alarm's command
  // must not wait for launchers. It is reaped once it ended, at the next
  // look (CommandLineRunning, or a pause of the loop).
  ReapCommand();
  pid_t pid = -1;
  const Status started =
      SpawnShell({"-c", commandLine}, {}, environment, {}, pid);
  if (started) commandPid_ = pid;
  return started;
}

void PosixPlatform::ReapCommand() {
  if (commandPid_ <= 0) return;
  int status = 0;
  pid_t done = 0;
  do {
    done = waitpid(commandPid_, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done != 0) commandPid_ = -1;  // ended and reaped, or not ours any more
}

bool PosixPlatform::CommandLineRunning() {
  ReapCommand();
  return commandPid_ > 0;
}

Status PosixPlatform::LockWorkstation() {
  const std::string loginctl = FindOnPath("loginctl");
  if (loginctl.empty()) return Status::Failure("loginctl: not found on PATH");
  // The background job hands us the command's error text and exit status;
  // we wait for them only a short while.
  int answer[2];
  if (pipe2(answer, O_CLOEXEC) != 0) {
    return Status::Failure(std::string("cannot make a pipe: ") +
                           std::strerror(errno));
  }
  const Status started =
      SpawnDetached("{ \"$@\" 2>&1 >/dev/null; echo \"exit $?\"; } &",
                    {loginctl, "lock-session"}, {}, {}, {.output = answer[1]});
  close(answer[1]);
  if (!started) {
    close(answer[0]);
    return started;
  }
  std::string text;
  const bool ended = ReadUntilEnd(answer[0], kLockAnswerMs, text);
  close(answer[0]);
  if (!ended) return Status::Ok();  // still at work: taken as started
  const size_t mark = text.rfind("exit ");
  const std::string code =
      mark == std::string::npos ? "" : FirstLine(text.substr(mark + 5));
  if (code == "0") return Status::Ok();
  const std::string said = FirstLine(text.substr(0, mark));
  return Status::Failure("loginctl lock-session failed" +
                         (said.empty() ? "" : ": " + said));
}

std::string RunningProgramFolder() {
  std::string buffer(4096, '\0');
  const ssize_t length =
      readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0) return ".";
  buffer.resize(static_cast<size_t>(length));
  const size_t slash = buffer.rfind('/');
  return slash == std::string::npos ? "." : buffer.substr(0, slash);
}

}  // namespace oculix
