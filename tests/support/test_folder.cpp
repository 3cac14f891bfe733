/*
 * Gives a test a folder of its own as working folder, captures console output and runs child
 * programs. TestFolder changes the current folder and ConsoleCapture a stream of the whole
 * process, so both reach every thread, and nested ones must be undone in reverse order. StartChild
 * only starts a program; RunProgram adds the wait with a time limit and collects the output.
 */
#include "tests/support/test_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace oculix::testing {

TestFolder::TestFolder() {
  std::string pattern =
      (fs::temp_directory_path() / "oculix-test-XXXXXX").string();
  // mkdtemp writes the final name into `pattern` itself, so `made` points into that string and is
  // copied while it lives.
  const char* made = mkdtemp(pattern.data());
  if (made == nullptr) std::abort();
  path_ = made;
  previous_ = fs::current_path().string();
  fs::current_path(path_);
}

TestFolder::~TestFolder() {
  // The process leaves the folder before it is removed. The owner's rights are added back because
  // a test may have made the folder read-only, which would block the removal.
  fs::current_path(previous_);
  std::error_code error;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(path_, error);
}

void TestFolder::Write(const std::string& name,
                       const std::string& content) const {
  const fs::path file = fs::path(path_) / name;
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

std::string TestFolder::Read(const std::string& name) const {
  std::ifstream file(fs::path(path_) / name, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

bool TestFolder::Exists(const std::string& name) const {
  return fs::exists(fs::path(path_) / name);
}

ConsoleCapture::ConsoleCapture(int stream) : stream_(stream) {
  // Text printed earlier may still sit in the buffers; flushed later, it would land in the
  // capture.
  std::fflush(stdout);
  std::fflush(stderr);
  char name[] = "/tmp/oculix-console-XXXXXX";
  const int fd = mkstemp(name);
  file_ = name;
  // Redirects the descriptor itself, so direct writes and the output of children that inherit it
  // are captured too. The duplicate is what Finish restores.
  saved_ = dup(stream_);
  dup2(fd, stream_);
  close(fd);
}

std::string ConsoleCapture::Finish() {
  if (finished_) return {};
  finished_ = true;
  // Flushed while the stream still leads to the file, or the last text would go to the real
  // console. A second call returns an empty string, so the destructor may follow an explicit
  // Finish.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_, stream_);
  close(saved_);
  std::ifstream file(file_, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  std::remove(file_.c_str());
  return content.str();
}

std::string ConsoleCapture::SoFar() const {
  std::fflush(stdout);
  std::fflush(stderr);
  std::ifstream file(file_, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

ConsoleCapture::~ConsoleCapture() { Finish(); }

int StartChild(const std::vector<std::string>& argv, const std::string& folder,
               const std::vector<std::string>& environment, int out, int err) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    // The caller sees a failure before the program runs as an exit code: 126 when the folder
    // cannot be entered, 127 when execv fails. _exit ends the child without running the exit
    // handlers it shares with the test.
    if (chdir(folder.c_str()) != 0) _exit(126);
    // putenv keeps the pointer it gets, hence the copy. The entries add to the inherited
    // environment, and only in the child.
    for (const auto& entry : environment) putenv(strdup(entry.c_str()));
    std::vector<char*> raw;
    for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    // execv does not search PATH, so the first argument must be a path; a relative one counts from
    // `folder`, entered above.
    execv(raw[0], raw.data());
    _exit(127);
  }
  return pid;
}

ProgramRun RunProgram(const std::vector<std::string>& argv,
                      const std::string& folder,
                      const std::vector<std::string>& environment,
                      int timeoutSeconds) {
  ProgramRun run;
  char outName[] = "/tmp/oculix-out-XXXXXX";
  char errName[] = "/tmp/oculix-err-XXXXXX";
  const int out = mkstemp(outName);
  const int err = mkstemp(errName);
  const pid_t pid = StartChild(argv, folder, environment, out, err);
  close(out);
  close(err);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  // Polls so that the time limit can be kept. A program killed at the limit did not exit by
  // itself, so its exit code becomes -1, while the output it wrote until then is still returned.
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  auto slurp = [](const char* name) {
    std::ifstream file(name, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    std::remove(name);
    return content.str();
  };
  run.out = slurp(outName);
  run.err = slurp(errName);
  return run;
}

// The newline is dropped and blank lines are kept: "a\n\nb\n" gives "a", "" and "b". Empty text
// gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

}  // namespace oculix::testing
