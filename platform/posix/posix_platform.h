// The POSIX (Linux) implementation of the platform seam.
//
// Each facility lives in the file named after it: tick.cpp, instance.cpp,
// process.cpp, library.cpp, files.cpp, console.cpp, sound.cpp,
// message_box.cpp.
#pragma once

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
  bool StartProgram(const std::string& program,
                    const std::vector<std::string>& arguments,
                    const std::string& folder) override;
  bool RunCommandLine(const std::string& commandLine) override;
  bool LockWorkstation() override;
  bool ChangeFolder(const std::string& path) override;
  bool CopyFileOver(const std::string& from, const std::string& to) override;
  LibraryHandle LoadSharedLibrary(const std::string& fileName) override;
  void* BindSymbol(LibraryHandle library, const std::string& name) override;
  void FreeSharedLibrary(LibraryHandle library) override;
  void DetachConsole() override;
  void PlaySoundFile(const std::string& path, uint32_t flags) override;
  void ShowMessageBox(const std::string& text,
                      const std::string& caption) override;

 private:
  int instanceLockFd_ = -1;
};

// Folder of the running program, without a trailing slash.
std::string RunningProgramFolder();

}  // namespace oculix
