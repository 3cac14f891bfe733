// What Porthaven needs from the operating system about its own process:
// where its program file lies, its process id file, and the signals that
// stop it.
//
// Called from the main thread only.
#pragma once

#include <optional>
#include <string>

namespace porthaven {

// The folder that holds the running program file (not the working folder),
// without a trailing separator; empty when it cannot be found.
std::string ProgramFolder();

// The real path of `path`, with every link resolved; empty when it does not
// exist.
std::string RealPath(const std::string& path);

// Writes our process id to `path`, replacing the file as a whole.
bool WritePidFile(const std::string& path);
// Removes `path` when it still holds our process id (a newer Porthaven may
// have taken it over).
void RemovePidFile(const std::string& path);
// The process id in `path` when that process is alive and runs the same
// program file as we do.
std::optional<long> RunningPorthaven(const std::string& pidPath);

// The command a user types to stop the process `pid`.
std::string StopCommand(long pid);
// Stops the Porthaven `pid` (found by RunningPorthaven) and waits up to
// `boundMs` for it to end; true when it ended.
bool StopPorthaven(long pid, int boundMs);

// Lets this process keep as many connections open as the system allows it.
void RaiseOpenFileLimit();
// How many files and sockets this process may have open at once.
unsigned OpenFileLimit();

// Points standard input, output and error at nothing, so that whoever
// started us (a terminal, a pipe, oculix) is not held by them.
void ReleaseStandardStreams();

// Blocks the stop signals in the calling thread, so that threads started
// afterwards inherit the mask and only WaitForStopSignal sees them. Call
// before starting any thread.
void BlockStopSignals();
// Waits for SIGTERM, SIGINT or SIGHUP and returns its name.
std::string WaitForStopSignal();

}  // namespace porthaven
