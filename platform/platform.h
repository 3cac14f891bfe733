// The one seam between the Oculix core and the operating system.
//
// Every facility the core needs from the system is a virtual function of
// `Platform`. The build picks one implementation (platform/posix or
// platform/win32) through `NativePlatform()`; tests hand the core a double
// with a virtual clock. The core never reaches the platform but through the
// reference it was given.
//
// Thread-safety: the core calls its platform from one thread only.
// Implementations may use threads of their own (sound).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/status.h"
#include "platform/system_calls.h"

namespace oculix {

// Opaque handle of a loaded shared library; null means "not loaded".
using LibraryHandle = void*;

// Outcome of claiming the single-instance marker.
enum class InstanceClaim {
  kOnlyInstance,    // we hold the marker until the process ends
  kAlreadyRunning,  // another process holds it
  kFailed,          // the marker could not be made; treated as the only one
};

// Extra environment variables for a command: name, value.
using Environment = std::vector<std::pair<std::string, std::string>>;

// Flag bits of a sound request, with the values of the Windows call.
inline constexpr uint32_t kSoundFileName = 0x20000;
inline constexpr uint32_t kSoundAsync = 0x0001;
inline constexpr uint32_t kSoundLoop = 0x0008;

// What became of a server program that StartServer started.
struct ServerStart {
  enum class Kind {
    kServing,   // it let go of its standard error and wrote its pid file
    kEnded,     // it ended first, with `exitCode`
    kNoAnswer,  // neither within the bound
    kUntold,    // this platform does not watch the start
  };
  Kind kind = Kind::kUntold;
  int exitCode = 0;
  std::string said;  // what it wrote to standard error meanwhile
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Milliseconds since an arbitrary start, wrapping after 49.7 days.
  virtual uint32_t TickMs() = 0;
  // Suspends the calling thread for about `ms` milliseconds.
  virtual void PauseMs(uint32_t ms) = 0;

  // Claims the process-wide marker `name`; held until the process ends.
  virtual InstanceClaim ClaimSingleInstance(const std::string& name) = 0;
  // True when another process holds the marker `name` now; claims nothing.
  virtual bool InstanceRunning(const std::string& name) = 0;

  // Starts `program` with `arguments`, hidden, with `folder` as its working
  // folder, in a session of its own so that it outlives us. A relative
  // `program` is looked up in the folder of the running program first, as
  // Windows does. No shell is involved: each argument reaches the program
  // as one argument, unchanged. The caller's working folder is untouched.
  // Never waits for it.
  virtual Status StartProgram(const std::string& program,
                              const std::vector<std::string>& arguments,
                              const std::string& folder) = 0;
  // Starts a server `program` as StartProgram does, then waits up to
  // `boundMs` until it ends, or lets go of its standard error once it
  // serves and `pidFile` names it. Its standard error comes back in
  // `outcome.said` instead of reaching ours. The default only starts it.
  virtual Status StartServer(const std::string& program,
                             const std::vector<std::string>& arguments,
                             const std::string& folder,
                             const std::string& pidFile, uint32_t boundMs,
                             ServerStart& outcome) {
    (void)pidFile;
    (void)boundMs;
    outcome = ServerStart{};
    return StartProgram(program, arguments, folder);
  }
  // Runs a user's command line through the system's command interpreter,
  // hidden, without waiting for it, with `environment` added to ours.
  // Running it is the job: the text is the user's own command.
  virtual Status RunCommandLine(const std::string& commandLine,
                                const Environment& environment) = 0;
  // True while the command line started last is still running.
  virtual bool CommandLineRunning() = 0;
  // Locks the interactive session of the workstation. Waits a short bound
  // for the system's answer: a failure reported within it is returned,
  // a lock still pending after it counts as started.
  virtual Status LockWorkstation() = 0;

  // Copies `from` over `to`; a reader of `to` sees the old or the new file,
  // never a half-written one.
  virtual Status CopyFileOver(const std::string& from,
                              const std::string& to) = 0;

  // The file writes, renames and removals of the core's writers, and the
  // starts of their threads; owned by the platform, valid while it lives.
  virtual SystemCalls& Calls() = 0;

  // Loads a library by bare file name: first from the folder of the running
  // program, then by the system's search. Null on failure, with the system's
  // words in `reason`.
  virtual LibraryHandle LoadSharedLibrary(const std::string& fileName,
                                          std::string& reason) = 0;
  // Address of an export of `library`, or null when it lacks it.
  virtual void* BindSymbol(LibraryHandle library, const std::string& name) = 0;
  virtual void FreeSharedLibrary(LibraryHandle library) = 0;

  // Detaches the process from its console: later console output is lost.
  virtual void DetachConsole() = 0;

  // This computer's name on the network ("garden-pi"); empty when the
  // system does not say.
  virtual std::string ComputerName() = 0;

  // Plays a WAV file with the flag word of `kSound*` bits. A missing file
  // plays a short default sound; a failure means no sound can be played
  // (no sound device, say).
  virtual Status PlaySoundFile(const std::string& path, uint32_t flags) = 0;

  // Shows a modal message box and returns when the user closed it.
  virtual void ShowMessageBox(const std::string& text,
                              const std::string& caption) = 0;

  // From now on, the user's requests to end the program (Ctrl+C, a service
  // manager's stop, a closed terminal) set a flag instead of ending it at
  // once; a second request while the flag is set ends the program at once.
  virtual void WatchStopRequests() = 0;
  // True once such a request came.
  virtual bool StopRequested() = 0;
};

// Makes every finished line of standard output reach its reader at once,
// also through a pipe or into a file. The entry calls it before its first
// line.
void LineBufferStandardOutput();

// The build's native platform (POSIX or Win32), created on first use and
// never destroyed (sound threads may run while the process ends).
Platform& NativePlatform();

}  // namespace oculix
