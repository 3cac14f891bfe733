#include <dlfcn.h>
#include <sys/stat.h>

#include "platform/posix/posix_platform.h"

namespace oculix {

LibraryHandle PosixPlatform::LoadSharedLibrary(const std::string& fileName,
                                               std::string& reason) {
  // The program's own folder first, as Windows searches it first.
  const std::string beside = RunningProgramFolder() + "/" + fileName;
  std::string besideError;
  struct stat info {};
  if (stat(beside.c_str(), &info) == 0) {
    if (void* handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      return handle;
    }
    const char* error = dlerror();
    besideError = error != nullptr ? error : beside + ": cannot be loaded";
  }
  if (void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    return handle;
  }
  // The file beside us is the one the user meant: its error tells why.
  const char* error = dlerror();
  reason = !besideError.empty() ? besideError
           : error != nullptr   ? std::string(error)
                                : fileName + ": not found";
  return nullptr;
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
