#include <dlfcn.h>
#include <sys/stat.h>

#include "platform/posix/posix_platform.h"

namespace oculix {

LibraryHandle PosixPlatform::LoadSharedLibrary(const std::string& fileName) {
  // The program's own folder first, as Windows searches it first.
  const std::string beside = RunningProgramFolder() + "/" + fileName;
  struct stat info {};
  if (stat(beside.c_str(), &info) == 0) {
    if (void* handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      return handle;
    }
  }
  return dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* PosixPlatform::BindSymbol(LibraryHandle library,
                                const std::string& name) {
  if (library == nullptr) return nullptr;
  return dlsym(library, name.c_str());
}

void PosixPlatform::FreeSharedLibrary(LibraryHandle library) {
  if (library != nullptr) dlclose(library);
}

}  // namespace oculix
