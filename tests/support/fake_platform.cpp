#include "tests/support/fake_platform.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <map>

namespace oculix::testing {
namespace {

std::map<LibraryHandle, std::string>& LoadedNames() {
  static std::map<LibraryHandle, std::string> names;
  return names;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

}  // namespace

FakePlatform::FakePlatform() { previous_ = SetCurrentPlatform(this); }

FakePlatform::~FakePlatform() { SetCurrentPlatform(previous_); }

void FakePlatform::Record(std::string event) {
  events.push_back(std::move(event));
  eventTicks.push_back(clock);
}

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

bool FakePlatform::StartProgram(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const std::string& folder) {
  std::string line = "start " + program;
  for (const auto& a : arguments) line += " " + a;
  Record(line + " in " + folder);
  return true;
}

bool FakePlatform::RunCommandLine(const std::string& commandLine) {
  commands.push_back(commandLine);
  Record("run " + commandLine);
  return true;
}

bool FakePlatform::LockWorkstation() {
  ++locks;
  Record("lock");
  return true;
}

bool FakePlatform::ChangeFolder(const std::string& path) {
  Record("chdir " + path);
  std::error_code error;
  std::filesystem::current_path(path, error);
  return !error;
}

bool FakePlatform::CopyFileOver(const std::string& from,
                                const std::string& to) {
  Record("copy " + from + " " + to);
  if (!copyFilesForReal) return true;
  return NativePlatform().CopyFileOver(from, to);
}

LibraryHandle FakePlatform::LoadSharedLibrary(const std::string& fileName) {
  Record("load " + fileName);
  const std::string path =
      libraryFolder.empty() ? fileName : libraryFolder + "/" + fileName;
  LibraryHandle handle = nullptr;
  if (std::filesystem::exists(path)) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (handle != nullptr) LoadedNames()[handle] = fileName;
  return handle;
}

void* FakePlatform::BindSymbol(LibraryHandle library, const std::string& name) {
  return library == nullptr ? nullptr : dlsym(library, name.c_str());
}

void FakePlatform::FreeSharedLibrary(LibraryHandle library) {
  Record("free " + LoadedNames()[library]);
  LoadedNames().erase(library);
  dlclose(library);
}

void FakePlatform::DetachConsole() {
  detached = true;
  Record("detach");
}

void FakePlatform::PlaySoundFile(const std::string& path, uint32_t flags) {
  sounds.push_back({path, flags});
  Record("sound " + path + " " + Hex(flags));
}

void FakePlatform::ShowMessageBox(const std::string& text,
                                  const std::string& caption) {
  messageBoxes.push_back(text);
  Record("box " + caption + "|" + text);
}

}  // namespace oculix::testing
