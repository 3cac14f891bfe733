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

void FakePlatform::PauseMs(uint32_t ms) {
  clock += ms;
  pausedMs += ms;
  events.push_back("pause " + std::to_string(ms));
  if (onPause) onPause(*this);
}

InstanceClaim FakePlatform::ClaimSingleInstance(const std::string& name) {
  events.push_back("instance " + name);
  return instanceClaim;
}

bool FakePlatform::StartProgram(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const std::string& folder) {
  std::string line = "start " + program;
  for (const auto& a : arguments) line += " " + a;
  events.push_back(line + " in " + folder);
  return true;
}

bool FakePlatform::RunCommandLine(const std::string& commandLine) {
  commands.push_back(commandLine);
  events.push_back("run " + commandLine);
  return true;
}

bool FakePlatform::LockWorkstation() {
  ++locks;
  events.push_back("lock");
  return true;
}

bool FakePlatform::ChangeFolder(const std::string& path) {
  events.push_back("chdir " + path);
  std::error_code error;
  std::filesystem::current_path(path, error);
  return !error;
}

bool FakePlatform::CopyFileOver(const std::string& from, const std::string& to) {
  events.push_back("copy " + from + " " + to);
  if (!copyFilesForReal) return true;
  return NativePlatform().CopyFileOver(from, to);
}

LibraryHandle FakePlatform::LoadSharedLibrary(const std::string& fileName) {
  events.push_back("load " + fileName);
  const std::string path = libraryFolder.empty()
                               ? fileName
                               : libraryFolder + "/" + fileName;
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
  events.push_back("free " + LoadedNames()[library]);
  LoadedNames().erase(library);
  dlclose(library);
}

void FakePlatform::DetachConsole() {
  detached = true;
  events.push_back("detach");
}

void FakePlatform::PlaySoundFile(const std::string& path, uint32_t flags) {
  sounds.push_back({path, flags});
  events.push_back("sound " + path + " " + Hex(flags));
}

void FakePlatform::ShowMessageBox(const std::string& text,
                                  const std::string& caption) {
  messageBoxes.push_back(text);
  events.push_back("box " + caption + "|" + text);
}

}  // namespace oculix::testing
