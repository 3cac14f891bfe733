/*
 * Starts a program with posix_spawn, which takes null-terminated arrays of pointers in place of
 * vectors of strings. Redirections, working folder and signal settings are collected first as file
 * actions and attributes, and take effect in the child before the program runs. A failed start
 * comes back as a Status with the system's words.
 */
#include "platform/posix/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace oculix {
namespace {

// The pointers lead into `texts`, which must outlive the result and stay unchanged meanwhile.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> raw;
  for (auto& text : texts) raw.push_back(text.data());
  raw.push_back(nullptr);
  return raw;
}

}  // namespace

Status SpawnChild(const std::string& path, std::vector<std::string> argv,
                  std::vector<std::string> environment,
                  const std::string& folder, ChildStreams streams, pid_t& pid) {
  std::vector<char*> rawArguments = Pointers(argv);
  std::vector<char*> rawEnvironment = Pointers(environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                   O_RDONLY, 0);
  if (streams.output >= 0) {
    posix_spawn_file_actions_adddup2(&actions, streams.output, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                     O_WRONLY, 0);
  }
  if (streams.errors >= 0) {
    posix_spawn_file_actions_adddup2(&actions, streams.errors, STDERR_FILENO);
  }
  // Actions run in the order they were added, so a relative `path` is looked up from `folder`, not
  // from our own working folder.
  if (!folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  // Ignored signals and the signal mask survive the start of a new program, so both are reset
  // here.
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID |
                                            POSIX_SPAWN_SETSIGDEF |
                                            POSIX_SPAWN_SETSIGMASK);
  const int failed = posix_spawn(&pid, path.c_str(), &actions, &attributes,
                                 rawArguments.data(), rawEnvironment.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (failed != 0) {
    return Status::Failure("cannot start " + path + ": " +
                           std::strerror(failed));
  }
  return Status::Ok();
}

std::vector<std::string> OwnEnvironment() {
  std::vector<std::string> texts;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    texts.emplace_back(*entry);
  }
  return texts;
}

// The nanosecond part may be negative and then corrects the seconds: from 1.9 s to 3.1 s gives
// 2000 - 800 = 1200.
long MillisecondsSince(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000L +
         (now.tv_nsec - start.tv_nsec) / 1000000L;
}

}  // namespace oculix
