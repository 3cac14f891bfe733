// FakePlatform: the platform seam for tests.
//
// Time is virtual: TickMs returns the virtual clock and PauseMs advances it,
// so hold-offs, beeps and refreshes run in microseconds. Commands, programs,
// sounds and message boxes are recorded instead of done. Libraries are
// loaded for real, by the real loader, from `libraryFolder` (the fake module
// folder of the test build), and folders and files are real too. Every call
// that can fail can be told to, through `failing`.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/fake_system_calls.h"

namespace oculix::testing {

struct SoundCall {
  std::string path;
  uint32_t flags;
};

class FakePlatform final : public Platform {
 public:
  FakePlatform() = default;
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  uint32_t TickMs() override { return clock; }
  void PauseMs(uint32_t ms) override;
  InstanceClaim ClaimSingleInstance(const std::string& name) override;
  bool InstanceRunning(const std::string& name) override;
  Status StartProgram(const std::string& program,
                      const std::vector<std::string>& arguments,
                      const std::string& folder) override;
  // Records the start as StartProgram does and answers `serverStart`.
  Status StartServer(const std::string& program,
                     const std::vector<std::string>& arguments,
                     const std::string& folder, const std::string& pidFile,
                     uint32_t boundMs, ServerStart& outcome) override;
  Status RunCommandLine(const std::string& commandLine,
                        const Environment& environment) override;
  bool CommandLineRunning() override { return commandRunning; }
  Status LockWorkstation() override;
  Status CopyFileOver(const std::string& from, const std::string& to) override;
  SystemCalls& Calls() override { return calls; }
  LibraryHandle LoadSharedLibrary(const std::string& fileName,
                                  std::string& reason) override;
  void* BindSymbol(LibraryHandle library, const std::string& name) override;
  void FreeSharedLibrary(LibraryHandle library) override;
  void DetachConsole() override;
  std::string ComputerName() override { return computerName; }
  Status PlaySoundFile(const std::string& path, uint32_t flags) override;
  void ShowMessageBox(const std::string& text,
                      const std::string& caption) override;
  void WatchStopRequests() override;
  bool StopRequested() override { return stopRequested; }

  // Called at every PauseMs after the clock moved, to act at a point in
  // virtual time (drop a control file, say).
  std::function<void(FakePlatform&, uint32_t ms)> onPause;

  uint32_t clock = 1000000;
  // What became of the web server, as StartServer tells it.
  ServerStart serverStart;
  std::string computerName = "testhost";
  uint32_t pausedMs = 0;
  InstanceClaim instanceClaim = InstanceClaim::kOnlyInstance;
  bool instanceRunning = false;
  std::string libraryFolder;  // where LoadSharedLibrary looks first
  bool copyFilesForReal = false;
  bool commandRunning = false;  // what CommandLineRunning answers
  bool stopRequested = false;   // what StopRequested answers
  bool watchingStopRequests = false;

  // The file and thread calls of the core's writers: real ones, until a
  // test makes one fail (calls.Fail).
  FakeSystemCalls calls;

  // Calls that fail, by name: "start", "run", "lock", "copy", "sound".
  // A failing call reports "<name> failed (test)" and records its event.
  std::set<std::string> failing;

  // Everything that happened, in order, one line per event, for tests that
  // check sequences: "start <program> <args...> in <folder>", "run <cmd>",
  // "lock", "sound <path> 0x<flags>", "box <text>", "detach", "load <name>",
  // "free <name>", "copy <from> <to>", "pause <ms>".
  std::vector<std::string> events;
  std::vector<uint32_t> eventTicks;  // the clock at each event
  std::vector<SoundCall> sounds;
  std::vector<std::string> commands;
  std::vector<Environment> commandEnvironments;
  std::vector<std::string> messageBoxes;
  int locks = 0;
  bool detached = false;

 private:
  void Record(std::string event);
  Status Outcome(const std::string& call) const;
};

}  // namespace oculix::testing
