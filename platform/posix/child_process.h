// How every child of oculix starts: standard input from /dev/null,
// standard output to a given descriptor or /dev/null, standard error to a
// given descriptor or ours, in a session of its own (a Ctrl+C on our
// console does not reach it, and it outlives us), with default signal
// handling and no blocked signals whatever ours are.
//
// Any thread.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/status.h"

namespace oculix {

struct ChildStreams {
  int output = -1;  // standard output; /dev/null when -1
  int errors = -1;  // standard error; ours when -1
};

// Starts the program at `path` with `argv` (its own name first) and the
// environment `environment` ("NAME=value" texts), in `folder` when not
// empty; its process id in `pid`.
Status SpawnChild(const std::string& path, std::vector<std::string> argv,
                  std::vector<std::string> environment,
                  const std::string& folder, ChildStreams streams, pid_t& pid);

// Our own environment, as SpawnChild takes it.
std::vector<std::string> OwnEnvironment();

// Milliseconds of the monotonic clock since `start`.
long MillisecondsSince(const timespec& start);

}  // namespace oculix
