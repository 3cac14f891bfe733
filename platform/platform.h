// The one seam between the Oculix core and the operating system.
//
// Every facility the core needs from the system is a virtual function of
// `Platform`. The build picks one implementation (platform/posix or
// platform/win32); tests install a double with a virtual clock. The core
// reaches the active platform through `CurrentPlatform()`.
//
// Thread-safety: the core is single-threaded and calls the platform from its
// one thread only. Implementations may use threads of their own (sound).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace oculix {

// Opaque handle of a loaded shared library; null means "not loaded".
using LibraryHandle = void*;

// Outcome of claiming the single-instance marker.
enum class InstanceClaim {
  kOnlyInstance,    // we hold the marker until the process ends
  kAlreadyRunning,  // another process holds it
  kFailed,          // the marker could not be made; treated as the only one
};

// Flag bits of a sound request, with the values of the Windows call.
inline constexpr uint32_t kSoundFileName = 0x20000;
inline constexpr uint32_t kSoundAsync = 0x0001;
inline constexpr uint32_t kSoundLoop = 0x0008;

class Platform {
 public:
  virtual ~Platform() = default;

  // Milliseconds since an arbitrary start, wrapping after 49.7 days.
  virtual uint32_t TickMs() = 0;
  // Suspends the calling thread for about `ms` milliseconds.
  virtual void PauseMs(uint32_t ms) = 0;

  // Claims the process-wide marker `name`; held until the process ends.
  virtual InstanceClaim ClaimSingleInstance(const std::string& name) = 0;

  // Starts `program` with `arguments`, hidden, with `folder` as its working
  // folder, in a session of its own so that it outlives us. A relative
  // `program` is looked up in the folder of the running program first, as
  // Windows does. No shell is involved: the arguments reach the program
  // unchanged. The caller's working folder is the same afterwards. Never
  // waits for it. Returns false when the program could not be started.
  virtual bool StartProgram(const std::string& program,
                            const std::vector<std::string>& arguments,
                            const std::string& folder) = 0;
  // Runs a user's command line through the system's command interpreter,
  // hidden, without waiting for it. Running it is the job: the text is the
  // user's own command.
  virtual bool RunCommandLine(const std::string& commandLine) = 0;
  // Locks the interactive session of the workstation, without waiting.
  virtual bool LockWorkstation() = 0;

  virtual bool ChangeFolder(const std::string& path) = 0;
  // Copies `from` over `to`; a reader of `to` sees the old or the new file,
  // never a half-written one.
  virtual bool CopyFileOver(const std::string& from, const std::string& to) = 0;

  // Loads a library by bare file name: first from the folder of the running
  // program, then by the system's search. Null on failure.
  virtual LibraryHandle LoadSharedLibrary(const std::string& fileName) = 0;
  // Address of an export of `library`, or null when it lacks it.
  virtual void* BindSymbol(LibraryHandle library, const std::string& name) = 0;
  virtual void FreeSharedLibrary(LibraryHandle library) = 0;

  // Detaches the process from its console: later console output is lost.
  virtual void DetachConsole() = 0;

  // Plays a WAV file with the flag word of `kSound*` bits. Failures are
  // silent; a missing file plays a short default sound.
  virtual void PlaySoundFile(const std::string& path, uint32_t flags) = 0;

  // Shows a modal message box and returns when the user closed it.
  virtual void ShowMessageBox(const std::string& text,
                              const std::string& caption) = 0;
};

// The platform the core uses; the native one unless a test replaced it.
Platform& CurrentPlatform();
// Replaces the current platform; returns the previous one. The caller keeps
// ownership of `platform`, which must outlive its use.
Platform* SetCurrentPlatform(Platform* platform);
// The build's native platform (POSIX or Win32), created on first use.
Platform& NativePlatform();

}  // namespace oculix
