// Helpers shared by the tests: a temporary working folder, console capture,
// and running an installed program.
#pragma once

#include <string>
#include <vector>

namespace oculix::testing {

// A fresh temporary folder that becomes the working folder for the life of
// the object; the previous working folder comes back and the folder is
// removed afterwards.
class TestFolder {
 public:
  TestFolder();
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::string& path() const { return path_; }
  // Writes `content` to `name` (relative to the folder), creating folders.
  void Write(const std::string& name, const std::string& content) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
  std::string previous_;
};

// Captures what the process writes to standard output (or to another
// stream, say standard error) until Finish, at the file descriptor, so
// printf, puts and the writes of loaded libraries are all seen.
class ConsoleCapture {
 public:
  explicit ConsoleCapture(int stream = 1);
  ~ConsoleCapture();
  std::string Finish();
  // What was captured so far, while the capture goes on.
  std::string SoFar() const;

 private:
  int stream_;
  int saved_ = -1;
  std::string file_;
  bool finished_ = false;
};

// Starts `argv` in `folder` with extra environment entries "NAME=value",
// its standard output and error going to `out` and `err`, its standard
// input from /dev/null. Returns the process id.
int StartChild(const std::vector<std::string>& argv, const std::string& folder,
               const std::vector<std::string>& environment, int out, int err);

// Result of running a program to its end.
struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `argv` in `folder` with extra environment entries "NAME=value" and
// waits for it, killing it after `timeoutSeconds`.
ProgramRun RunProgram(const std::vector<std::string>& argv,
                      const std::string& folder,
                      const std::vector<std::string>& environment = {},
                      int timeoutSeconds = 60);

// Lines of `text`.
std::vector<std::string> Lines(const std::string& text);

}  // namespace oculix::testing
