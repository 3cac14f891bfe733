// The Win32 implementation of the platform seam.
//
// Each facility lives in the file named after it, as in platform/posix:
// tick.cpp, instance.cpp, process.cpp, server_start.cpp, library.cpp,
// files.cpp, console.cpp, sound.cpp, message_box.cpp, stop_requests.cpp.
// Failures carry the system's own words (system_message.cpp).
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/system_calls.h"
#include "platform/win32/system_message.h"

namespace oculix {

class Win32Platform final : public Platform {
 public:
  Win32Platform() = default;
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;
  ~Win32Platform() override;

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
  // The mutex handle of the single-instance marker, never closed: the
  // system releases it when the process ends.
  void* instanceMutex_ = nullptr;
  // The process handle of the command line started last; null when none.
  void* commandProcess_ = nullptr;
};

// `argument` quoted for a command line, so that the C runtime of the
// started program (and CommandLineToArgvW) reads it back unchanged: spaces,
// tabs, quotes, backslashes before quotes and the empty argument included.
std::string QuoteArgument(const std::string& argument);

// Our environment with `extra` put over it, as the block CreateProcessA
// takes: "NAME=value" entries, each ended by a zero byte, sorted by name
// without regard to case, and a final zero byte.
std::vector<char> MergedEnvironmentBlock(const Environment& extra);

// The failure of a Win32 call, from its GetLastError `error`, with its
// StatusCode and the system's words; the table is in system_calls.cpp.
Status LastErrorFailure(unsigned long error);

}  // namespace oculix
