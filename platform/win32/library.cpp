/*
 * Loads a DLL, looks up its functions by name and unloads it. A null handle stands for a library
 * that did not load; binding and freeing both accept it.
 */
#include <windows.h>

#include "platform/win32/win32_platform.h"

namespace oculix {

// A bare file name: the system searches the folder of the running program
// first.
LibraryHandle Win32Platform::LoadSharedLibrary(const std::string& fileName,
                                               std::string& reason) {
  HMODULE library = LoadLibraryA(fileName.c_str());
  if (library == nullptr) {
    reason = fileName + ": " + SystemMessage(GetLastError());
  }
  // On success `reason` is left as the caller passed it.
  return reinterpret_cast<LibraryHandle>(library);
}

void* Win32Platform::BindSymbol(LibraryHandle library,
                                const std::string& name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(library), name.c_str()));
}

void Win32Platform::FreeSharedLibrary(LibraryHandle library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace oculix
