// Runs the real Porthaven program of the build from a temporary
// installation folder, for the server tests.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/test_folder.h"

namespace porthaven::testing {

// A temporary folder laid out as an installation: Porthaven/Porthaven (a
// copy of the built program) and an empty Porthaven/public_html.
class PorthavenInstall {
 public:
  PorthavenInstall();
  // Absolute path of `relative` inside the Porthaven folder.
  std::string Path(const std::string& relative) const;
  void Write(const std::string& relative, const std::string& content) const;
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  const std::string& top() const { return temp_.path(); }

 private:
  oculix::testing::TestFolder temp_;
};

struct Ended {
  int exitCode = -1;  // -1 when it did not exit by itself
  std::string out;
  std::string err;
};

// One run of Porthaven with the Porthaven folder as working folder.
class PorthavenProcess {
 public:
  // Starts it and returns once it serves (its pid file names it) or ended.
  PorthavenProcess(const PorthavenInstall& install,
                   const std::vector<std::string>& arguments,
                   const std::string& input = "");
  ~PorthavenProcess();
  PorthavenProcess(const PorthavenProcess&) = delete;
  PorthavenProcess& operator=(const PorthavenProcess&) = delete;

  bool serving() const { return serving_; }
  pid_t pid() const { return pid_; }
  // Sends `signal` (when still running) and waits for the end.
  Ended Stop(int signal);
  // Waits for the end without a signal.
  Ended Wait();

 private:
  Ended Collect(int status);

  pid_t pid_ = -1;
  bool serving_ = false;
  bool ended_ = false;
  int status_ = 0;
  std::string outPath_;
  std::string errPath_;
};

// Runs Porthaven to its end and returns what it did.
Ended RunPorthaven(const PorthavenInstall& install,
                   const std::vector<std::string>& arguments,
                   const std::string& input = "");

}  // namespace porthaven::testing
