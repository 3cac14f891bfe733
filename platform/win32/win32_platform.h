// The Win32 implementation of the platform seam.
//
// Each facility lives in the file named after it, as in platform/posix:
// tick.cpp, instance.cpp, process.cpp, library.cpp, files.cpp, console.cpp,
// sound.cpp, message_box.cpp. Every facility is the plain Windows call of
// the same job; results are handed back as they come.
#pragma once

#include <string>

#include "platform/platform.h"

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
  // The mutex handle of the single-instance marker, never closed: the
  // system releases it when the process ends.
  void* instanceMutex_ = nullptr;
};

}  // namespace oculix
