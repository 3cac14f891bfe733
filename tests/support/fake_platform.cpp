/*
 * Answers the core from fields that a test sets and writes most requests into one list of events.
 * Record stamps an event with the virtual clock, and Outcome turns a name found in `failing` into
 * a failed Status. Recording comes first, so a failing call still shows in the sequence. Libraries
 * go through the real dlopen, with a table of handles that lets a later free event name its file.
 */
#include "tests/support/fake_platform.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <map>

namespace oculix::testing {
namespace {

// One table for the process, shared by all FakePlatform objects and not locked.
std::map<LibraryHandle, std::string>& LoadedNames() {
  static std::map<LibraryHandle, std::string> names;
  return names;
}

// Lower case without leading zeros: 131073 becomes "0x20001", the form that expected sound events
// must use.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

}  // namespace

// The only place that appends to either list, which keeps eventTicks[i] the time of events[i].
void FakePlatform::Record(std::string event) {
  events.push_back(std::move(event));
  eventTicks.push_back(clock);
}

Status FakePlatform::Outcome(const std::string& call) const {
  if (failing.count(call) == 0) return Status::Ok();
  return Status::Failure(call + " failed (test)");
}

// The clock moves first, so a pause of 50 begun at 1000000 is recorded at 1000050, and onPause
// already sees the new time.
void FakePlatform::PauseMs(uint32_t ms) {
  clock += ms;
  pausedMs += ms;
  Record("pause " + std::to_string(ms));
  if (onPause) onPause(*this, ms);
}

InstanceClaim FakePlatform::ClaimSingleInstance(const std::string& name) {
  Record("instance " + name);
  return instanceClaim;
}

bool FakePlatform::InstanceRunning(const std::string&) {
  return instanceRunning;
}

Status FakePlatform::StartProgram(const std::string& program,
                                  const std::vector<std::string>& arguments,
                                  const std::string& folder) {
  std::string line = "start " + program;
  for (const auto& a : arguments) line += " " + a;
  Record(line + " in " + folder);
  return Outcome("start");
}

Status FakePlatform::StartServer(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::string& folder, const std::string&,
                                 uint32_t, ServerStart& outcome) {
  // Filled in even when the start then fails. There is no separate failure name: "start" makes
  // this call and StartProgram fail alike.
  outcome = serverStart;
  return StartProgram(program, arguments, folder);
}

Status FakePlatform::RunCommandLine(const std::string& commandLine,
                                    const Environment& environment) {
  commands.push_back(commandLine);
  commandEnvironments.push_back(environment);
  Record("run " + commandLine);
  return Outcome("run");
}

Status FakePlatform::LockWorkstation() {
  ++locks;
  Record("lock");
  return Outcome("lock");
}

Status FakePlatform::CopyFileOver(const std::string& from,
                                  const std::string& to) {
  Record("copy " + from + " " + to);
  if (Status outcome = Outcome("copy"); !outcome) return outcome;
  // Without real copying the call reports success although no file appears at `to`.
  if (!copyFilesForReal) return Status::Ok();
  return NativePlatform().CopyFileOver(from, to);
}

LibraryHandle FakePlatform::LoadSharedLibrary(const std::string& fileName,
                                              std::string& reason) {
  Record("load " + fileName);
  const std::string path =
      libraryFolder.empty() ? fileName : libraryFolder + "/" + fileName;
  LibraryHandle handle = nullptr;
  if (std::filesystem::exists(path)) {
    // RTLD_NOW resolves a module's functions at once, so a missing one fails here with a reason
    // and not at its first call. RTLD_LOCAL keeps equal names in different modules apart.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) reason = dlerror();
  } else {
    reason = path + ": no such file";
  }
  if (handle != nullptr) LoadedNames()[handle] = fileName;
  return handle;
}

void* FakePlatform::BindSymbol(LibraryHandle library, const std::string& name) {
  // Passing null to dlsym could search the whole process and find a function of the same name
  // elsewhere.
  return library == nullptr ? nullptr : dlsym(library, name.c_str());
}

void FakePlatform::FreeSharedLibrary(LibraryHandle library) {
  Record("free " + LoadedNames()[library]);
  // Erased after its name was read for the event, because a later dlopen may hand out the same
  // handle value for another file.
  LoadedNames().erase(library);
  dlclose(library);
}

void FakePlatform::DetachConsole() {
  detached = true;
  Record("detach");
}

Status FakePlatform::PlaySoundFile(const std::string& path, uint32_t flags) {
  sounds.push_back({path, flags});
  Record("sound " + path + " " + Hex(flags));
  return Outcome("sound");
}

void FakePlatform::ShowMessageBox(const std::string& text,
                                  const std::string& caption) {
  messageBoxes.push_back(text);
  Record("box " + caption + "|" + text);
}

void FakePlatform::WatchStopRequests() { watchingStopRequests = true; }

}  // namespace oculix::testing
