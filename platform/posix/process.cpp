#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/posix_platform.h"

extern char** environ;

namespace oculix {
namespace {

// A short-lived shell starts the real program in the background and exits at
// once; we reap that shell, and the program is adopted by init. So nothing
// is ever left a zombie and we never wait for the program itself. The script
// text is fixed: every caller value reaches it as a positional argument,
// never as command text.
bool SpawnDetached(const std::string& script,
                   const std::vector<std::string>& args,
                   const std::string& folder) {
  std::vector<std::string> argv = {"/bin/sh", "-c", script, "oculix-launch"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                   O_WRONLY, 0);
  if (!folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own: a Ctrl+C on our console does not reach it, and it
  // outlives us.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  pid_t pid = -1;
  const int failed =
      posix_spawn(&pid, "/bin/sh", &actions, &attributes, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

}  // namespace

bool PosixPlatform::StartProgram(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::string& folder) {
  std::string resolved = program;
  if (!program.empty() && program[0] != '/') {
    resolved = RunningProgramFolder();
    resolved.append("/").append(program);
  }
  if (!IsExecutableFile(resolved)) return false;
  std::vector<std::string> args = {resolved};
  args.insert(args.end(), arguments.begin(), arguments.end());
  return SpawnDetached("\"$@\" &", args, folder);
}

bool PosixPlatform::RunCommandLine(const std::string& commandLine) {
  return SpawnDetached("/bin/sh -c \"$1\" &", {commandLine}, {});
}

bool PosixPlatform::LockWorkstation() {
  const std::string loginctl = FindOnPath("loginctl");
  if (loginctl.empty()) return false;
  return SpawnDetached("\"$@\" &", {loginctl, "lock-session"}, {});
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
