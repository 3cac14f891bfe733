#include "tests/support/installation.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/waiting.h"

namespace fs = std::filesystem;

namespace oculix::testing {
namespace {

// Opens the file afresh on each call, so a file still being written gives what has reached it so
// far. A missing file gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

void CopyExecutable(const std::string& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

}  // namespace

void MakeInstallation(const TestFolder& folder,
                      const std::string& moduleVariant) {
  const fs::path root = folder.path();
  const std::string build = OCULIX_BINARY_DIR;
  CopyExecutable(build + "/monitor/oculix", root / "oculix");
  CopyExecutable(build + "/stop/oculixstop", root / "oculixstop");
  // "real" takes both modules from the build. Another name is a folder below OCULIX_FAKES_DIR, and
  // a module it lacks is skipped, so a variant may hold just one of the two.
  if (moduleVariant == "real") {
    fs::copy_file(build + "/lensmod/Lensmod.so", root / "Lensmod.so",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(build + "/motiscope/Motiscope.so", root / "Motiscope.so",
                  fs::copy_options::overwrite_existing);
  } else if (!moduleVariant.empty()) {
    const fs::path modules = fs::path(OCULIX_FAKES_DIR) / moduleVariant;
    for (const char* name : {"Lensmod.so", "Motiscope.so"}) {
      if (fs::exists(modules / name)) {
        fs::copy_file(modules / name, root / name,
                      fs::copy_options::overwrite_existing);
      }
    }
  }
  fs::create_directories(root / "Porthaven" / "public_html");
  folder.Write("stopped.jpg", "the stopped picture");
  // The script writes under a temporary name and renames at the end, so a test that waits for
  // "started-with" to exist never reads half of it. The arguments are on the first line, the
  // working folder follows.
  folder.Write("Porthaven/Porthaven",
               "#!/bin/sh\n"
               "{ printf '%s\\n' \"$*\"; pwd; } > started-with.tmp\n"
               "mv started-with.tmp started-with\n");
  // Write creates a plain file without the execute bit; `add` leaves its other permissions as they
  // are.
  fs::permissions(root / "Porthaven" / "Porthaven", fs::perms::owner_all,
                  fs::perm_options::add);
}

RealPorthaven::RealPorthaven(const TestFolder& folder) : folder_(folder) {
  fs::copy_file(std::string(OCULIX_BINARY_DIR) + "/porthaven/Porthaven",
                fs::path(folder.path()) / "Porthaven" / "Porthaven",
                fs::copy_options::overwrite_existing);
}

RealPorthaven::~RealPorthaven() {
  if (!folder_.Exists("Porthaven/Porthaven.pid")) return;
  const pid_t pid = std::stoi(folder_.Read("Porthaven/Porthaven.pid"));
  // A pid of 0 or below would make kill signal a whole process group, the test's own among them.
  // When the signal cannot be sent there is no end to wait for.
  if (pid <= 0 || kill(pid, SIGTERM) != 0) return;
  // It removes its pid file as it ends; a server nobody reaps stays a
  // zombie, which kill(pid, 0) still finds.
  WaitUntil([&] {
    return !folder_.Exists("Porthaven/Porthaven.pid") || kill(pid, 0) != 0;
  });
}

// The directory iterator has no set order, so the smallest path is kept. Paths compare as text
// ("10.jpg" comes before "9.jpg"), so this is the oldest picture only while the names sort by
// time.
std::string FirstAlarmPicture(const TestFolder& folder) {
  if (!WaitUntil(
          [&] { return folder.Exists("Porthaven/public_html/alarms.html"); })) {
    return "";
  }
  std::string first;
  for (const auto& entry : fs::directory_iterator(
           folder.path() + "/Porthaven/public_html/alarms")) {
    const std::string name = entry.path().string();
    if (first.empty() || name < first) first = name;
  }
  return first;
}

std::vector<std::string> InstallationEnvironment(
    const TestFolder& folder, const std::vector<std::string>& extra) {
  std::vector<std::string> environment = {
      "XDG_RUNTIME_DIR=" + folder.path(),
      "FAKE_MODULE_LOG=" + folder.path() + "/module-calls.log",
      "SDL_AUDIODRIVER=dummy", "DISPLAY=", "WAYLAND_DISPLAY="};
  // `extra` goes last because StartChild sets the entries in order and a later one replaces an
  // earlier one of the same name: "DISPLAY=:1" in `extra` wins over the empty "DISPLAY=" above.
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

ProgramRun RunInstalled(const TestFolder& folder, const std::string& program,
                        const std::vector<std::string>& extra) {
  return RunProgram({folder.path() + "/" + program}, folder.path(),
                    InstallationEnvironment(folder, extra));
}

BackgroundProgram::BackgroundProgram(
    const std::vector<std::string>& argv, const std::string& folder,
    const std::vector<std::string>& environment) {
  char outName[] = "/tmp/oculix-bg-out-XXXXXX";
  char errName[] = "/tmp/oculix-bg-err-XXXXXX";
  const int out = mkstemp(outName);
  const int err = mkstemp(errName);
  outFile_ = outName;
  errFile_ = errName;
  // The child gets its own copies of both descriptors, so the parent can close its pair at once.
  // The names are taken after mkstemp, which fills in the X's in place.
  pid_ = StartChild(argv, folder, environment, out, err);
  close(out);
  close(err);
}

BackgroundProgram::~BackgroundProgram() {
  // Once waitpid has collected the child, its pid may belong to another process, so only a child
  // not yet collected is killed.
  if (!ended_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::remove(outFile_.c_str());
  std::remove(errFile_.c_str());
}

// Reads the output before asking whether the program ended. When waitpid reports the end, the loop
// goes round once more and the `ended_` branch reads the output a last time, so text printed just
// before the exit is not missed. The exit code is stored for a later Wait. Unlike Wait, a timeout
// here leaves the program running.
bool BackgroundProgram::WaitForOutput(const std::string& text,
                                      int timeoutSeconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Output().find(text) != std::string::npos) return true;
    if (!ended_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    } else {
      return Output().find(text) != std::string::npos;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int BackgroundProgram::Wait(int timeoutSeconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (!ended_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      ended_ = true;
      // A program that returns 3 gives 3; one ended by a signal has no exit code and gives -1.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    // Checked after waitpid, so a program that has already ended keeps its own exit code even when
    // the deadline has passed.
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      ended_ = true;
      exitCode_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return exitCode_;
}

std::string BackgroundProgram::Output() const { return Slurp(outFile_); }
std::string BackgroundProgram::Errors() const { return Slurp(errFile_); }

// Binding to port 0, left by the zeroed address, makes the kernel pick a free port, which
// getsockname reads back in network byte order. The socket is closed before the return so that the
// server under test can bind the number itself.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace oculix::testing
