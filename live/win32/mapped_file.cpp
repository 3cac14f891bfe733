/*
 * Maps a file into shared memory through a Windows file mapping object and turns system error
 * codes into readable text. Open goes from file to mapping to view and closes the handles it holds
 * when a step fails. The finished object owns the view and the mapping handle, and its destructor
 * releases both.
 */
#include "live/mapped_file.h"

#include <windows.h>

namespace oculix::live {
namespace {

std::string SystemWords(DWORD code) {
  char text[512] = {};
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, text, sizeof text, nullptr);
  std::string words(text, length);
  // System messages usually end in a full stop and a line break, which would split the line they
  // are put into.
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' ||
                            words.back() == ' ' || words.back() == '.')) {
    words.pop_back();
  }
  // FormatMessageA returns 0 when it finds no text, which leaves the number to tell.
  return words.empty() ? "error " + std::to_string(code) : words;
}

}  // namespace

std::unique_ptr<MappedFile> MappedFile::Open(const std::string& path,
                                             std::size_t size,
                                             std::string* error) {
  // Shared with the other program, which may also replace or remove it.
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = "cannot open " + path + ": " + SystemWords(GetLastError());
    return nullptr;
  }
  // A mapping larger than the file grows the file (zero-filled).
  const auto wide = static_cast<unsigned long long>(size);
  // The size goes in as two 32-bit halves; the 64-bit type keeps the shift by 32 defined where
  // size_t has 32 bits.
  HANDLE mapping = CreateFileMappingA(
      file, nullptr, PAGE_READWRITE, static_cast<DWORD>(wide >> 32),
      static_cast<DWORD>(wide & 0xffffffffu), nullptr);
  // Read before CloseHandle, which may replace the last error.
  const DWORD mappingError = GetLastError();
  CloseHandle(file);  // the mapping keeps the file
  if (mapping == nullptr) {
    *error = "cannot map " + path + ": " + SystemWords(mappingError);
    return nullptr;
  }
  void* address = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
  if (address == nullptr) {
    *error = "cannot map " + path + ": " + SystemWords(GetLastError());
    CloseHandle(mapping);
    return nullptr;
  }
  return std::unique_ptr<MappedFile>(new MappedFile(address, size, mapping));
}

MappedFile::~MappedFile() {
  UnmapViewOfFile(address_);
  CloseHandle(static_cast<HANDLE>(handle_));
}

}  // namespace oculix::live
