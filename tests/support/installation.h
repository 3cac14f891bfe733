// Installation: an installation folder of oculix in a temporary folder,
// made from the test build, for end-to-end tests of the real programs.
#pragma once

#include <string>
#include <vector>

#include "tests/support/test_folder.h"

namespace oculix::testing {

// Lays out the installation in the current TestFolder: oculix, oculixstop,
// the fake modules of `moduleVariant` (none when empty; "real" for our own
// camera and motion modules), the page folder, a
// "stopped.jpg" and a stand-in web server that writes its arguments and
// working folder to "Porthaven/started-with".
void MakeInstallation(const TestFolder& folder,
                      const std::string& moduleVariant);

// The environment entries every end-to-end run needs: a private folder for
// the single-instance marker, the module call log, no real audio; then
// `extra`.
std::vector<std::string> InstallationEnvironment(
    const TestFolder& folder, const std::vector<std::string>& extra = {});

// Runs the installed `program` ("oculix", "oculixstop") in the folder to its
// end, in the installation's environment with `extra` added.
ProgramRun RunInstalled(const TestFolder& folder, const std::string& program,
                        const std::vector<std::string>& extra = {});

// The picture of the first alarm in the folder's alarm record (the oldest),
// once the record's page is there; empty when there is none.
std::string FirstAlarmPicture(const TestFolder& folder);

// The real web server in place of the stand-in, for as long as the object
// lives: oculix starts it and it outlives oculix by design, so the end of
// the object (the test's end, however it ends) stops the one its pid file
// names. Declare it after the TestFolder.
class RealPorthaven {
 public:
  explicit RealPorthaven(const TestFolder& folder);
  ~RealPorthaven();
  RealPorthaven(const RealPorthaven&) = delete;
  RealPorthaven& operator=(const RealPorthaven&) = delete;

 private:
  const TestFolder& folder_;
};

// A loopback TCP port with nothing listening on it right now, for the web
// server of a test.
int FreeLoopbackPort();

// How long a test lets oculix take to end after an alarm: it first
// finishes the alarm's clip, at the lowest priority, which a loaded machine
// can hold up far beyond the usual second. The bound only ends a broken
// run.
inline constexpr int kEndAfterAlarmSeconds = 120;

// A program running in the background, its output captured to files.
class BackgroundProgram {
 public:
  BackgroundProgram(const std::vector<std::string>& argv,
                    const std::string& folder,
                    const std::vector<std::string>& environment);
  ~BackgroundProgram();  // kills the program if it still runs
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  // Waits until standard output contains `text`; false after the timeout
  // or when the program ended without printing it.
  bool WaitForOutput(const std::string& text, int timeoutSeconds = 30);
  // Waits for the end; the exit code, or -1 after the timeout (killed).
  int Wait(int timeoutSeconds = 30);
  std::string Output() const;
  std::string Errors() const;
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  bool ended_ = false;
  int exitCode_ = -1;
  std::string outFile_;
  std::string errFile_;
};

}  // namespace oculix::testing
