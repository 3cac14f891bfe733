// The POSIX (Linux) implementation of the platform seam.
//
// Each facility lives in the file named after it: tick.cpp, instance.cpp,
// process.cpp, library.cpp, files.cpp, console.cpp, sound.cpp,
// message_box.cpp, stop_requests.cpp.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/platform.h"

namespace oculix {

class PosixPlatform final : public Platform {
 public:
  PosixPlatform() = default;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;
  ~PosixPlatform() override;

  uint32_t TickMs() override;
  void PauseMs(uint32_t ms) override;
  InstanceClaim ClaimSingleInstance(const std::string& name) override;
  bool InstanceRunning(const std::string& name) override;
  Status StartProgram(const std::string& program,
                      const std::vector<std::string>& arguments,
                      const std::string& folder) override;
  Status StartServer(const std::string& program,
                     const std::vector<std::string>& arguments,
                     const std::string& folder, const std::string& pidFile,
                     uint32_t boundMs, ServerStart& outcome) override;
  Status RunCommandLine(const std::string& commandLine,
                        const Environment& environment) override;
  bool CommandLineRunning() override;
  Status LockWorkstation() override;
  Status CopyFileOver(const std::string& from, const std::string& to) override;
  SystemCalls& Calls() override;
  LibraryHandle LoadSharedLibrary(const std::string& fileName,
                                  std::string& reason) override;
  void* BindSymbol(LibraryHandle library, const std::string& name) override;
  void FreeSharedLibrary(LibraryHandle library) override;
  void DetachConsole() override;
  std::string ComputerName() override;
  Status PlaySoundFile(const std::string& path, uint32_t flags) override;
  void ShowMessageBox(const std::string& text,
                      const std::string& caption) override;
  void WatchStopRequests() override;
  bool StopRequested() override;

 private:
  // Reaps the last command, and the server we started, once ended.
  void ReapCommand();
  void ReapServer();

  int instanceLockFd_ = -1;
  // The shell of the last command line, until it is reaped.
  pid_t commandPid_ = -1;
  // The server StartServer started, our child until it is reaped.
  pid_t serverPid_ = -1;
};

// Folder of the running program, without a trailing slash.
std::string RunningProgramFolder();

}  // namespace oculix
