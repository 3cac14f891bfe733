/*
 * Runs a copy of the built program in a temporary folder as a child process. The constructor
 * forks, feeds the input through a pipe and then polls until the pid file names the child or the
 * child has ended. Output goes to files rather than pipes, so the child cannot block on a full
 * pipe while nobody reads, and Collect reads them after the end. Once ended_ is set, status_ holds
 * the reaped status, so Wait can be called again.
 */
#include "porthaven/testing/porthaven_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace porthaven::testing {
namespace {

// Start-up of a real process, generous for sanitizer builds; not a speed
// check.
constexpr auto kStartDeadline = std::chrono::seconds(30);

std::string Slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace

PorthavenInstall::PorthavenInstall() {
  fs::create_directories(Path("public_html"));
  fs::copy_file(PORTHAVEN_PROGRAM, Path("Porthaven"));
}

std::string PorthavenInstall::Path(const std::string& relative) const {
  return temp_.path() + "/Porthaven/" + relative;
}

void PorthavenInstall::Write(const std::string& relative,
                             const std::string& content) const {
  temp_.Write("Porthaven/" + relative, content);
}

std::string PorthavenInstall::Read(const std::string& relative) const {
  return temp_.Read("Porthaven/" + relative);
}

bool PorthavenInstall::Exists(const std::string& relative) const {
  return temp_.Exists("Porthaven/" + relative);
}

PorthavenProcess::PorthavenProcess(const PorthavenInstall& install,
                                   const std::vector<std::string>& arguments,
                                   const std::string& input) {
  // Both files lie beside the Porthaven folder, not in it, so the server's own folder stays free
  // of them. A further run in the same installation overwrites them.
  outPath_ = install.top() + "/porthaven.out";
  errPath_ = install.top() + "/porthaven.err";
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return;
  const std::string folder = install.Path("");
  const std::string program = install.Path("Porthaven");
  pid_ = fork();
  if (pid_ == 0) {
    dup2(pipeFds[0], STDIN_FILENO);
    close(pipeFds[0]);
    // If the child kept the write end open, it would never see the end of its own input.
    close(pipeFds[1]);
    const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (chdir(folder.c_str()) != 0) _exit(126);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // _exit rather than exit, so that the child does not run the test program's exit handlers or
    // flush its copied buffers.
    _exit(127);
  }
  close(pipeFds[0]);
  if (!input.empty()) {
    // The server may have refused its arguments and ended before reading:
    // the write must then fail with EPIPE, not end the test with SIGPIPE.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    [[maybe_unused]] const ssize_t written =
        write(pipeFds[1], input.data(), input.size());
    sigaction(SIGPIPE, &previous, nullptr);
  }
  // Gives the server the end of its input, also when there was none to send.
  close(pipeFds[1]);

  const std::string pidFile = install.Path("Porthaven.pid");
  const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    // Checked before the pid file, so a server that wrote the file and then ended counts as ended.
    if (waitpid(pid_, &status_, WNOHANG) == pid_) {
      ended_ = true;
      return;
    }
    std::ifstream file(pidFile);
    long written = 0;
    // Comparing with pid_ rules out a file left by an earlier run and a number only partly
    // written. If the deadline passes first, both serving_ and ended_ stay false.
    if (file >> written && written == pid_) {
      serving_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

PorthavenProcess::~PorthavenProcess() {
  if (pid_ > 0 && !ended_) {
    // SIGKILL cannot be ignored, so the wait below does not hang on a server that will not stop;
    // the wait also reaps the child.
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
}

Ended PorthavenProcess::Collect(int status) {
  Ended ended;
  ended.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ended.out = Slurp(outPath_);
  ended.err = Slurp(errPath_);
  return ended;
}

Ended PorthavenProcess::Stop(int signal) {
  // After the child is reaped its pid may belong to another process, so no signal is sent then.
  if (!ended_) kill(pid_, signal);
  return Wait();
}

Ended PorthavenProcess::Wait() {
  if (!ended_) {
    waitpid(pid_, &status_, 0);
    ended_ = true;
  }
  return Collect(status_);
}

Ended RunPorthaven(const PorthavenInstall& install,
                   const std::vector<std::string>& arguments,
                   const std::string& input) {
  PorthavenProcess process(install, arguments, input);
  // A run that ended by itself, say on bad arguments, keeps its own exit code, since Stop then
  // sends nothing; one that serves is ended by SIGTERM.
  return process.Stop(SIGTERM);
}

}  // namespace porthaven::testing
