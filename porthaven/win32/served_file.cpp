#include "porthaven/served_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>

#include "porthaven/win32/final_path.h"

namespace porthaven {
namespace {

// FILETIME counts 100 ns steps from 1601; the epoch is 1970.
constexpr std::uint64_t kEpochIn100ns = 116444736000000000ull;

std::string WithBackslashes(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// The folder's own path, then a separator, as the start of the resolved
// path; names on Windows ignore case.
bool Inside(const std::string& resolved, const std::string& root) {
  const std::string prefix = WithBackslashes(root) + "\\";
  return resolved.size() > prefix.size() &&
         CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, resolved.data(),
                        static_cast<int>(prefix.size()), prefix.data(),
                        static_cast<int>(prefix.size())) == CSTR_EQUAL;
}

// A resolved name may differ from the requested one (a short 8.3 name, a
// link): hidden names stay hidden whichever way they are reached.
bool HasHiddenSegment(const std::string& relative) {
  for (std::size_t start = 0; start < relative.size();) {
    if (relative[start] == '.') return true;
    const std::size_t separator = relative.find('\\', start);
    if (separator == std::string::npos) break;
    start = separator + 1;
  }
  return false;
}

}  // namespace

ServedFile::~ServedFile() {
  if (fd_ >= 0) _close(fd_);
}

OpenOutcome ServedFile::Open(const std::string& root,
                             const std::string& relative) {
  const std::string path = WithBackslashes(root + "/" + relative);
  // Shared for writing and deletion, so that oculix can replace the
  // snapshot while it is sent; folders open too, to be told apart below.
  const HANDLE handle =
      CreateFileA(path.c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_ACCESS_DENIED ? OpenOutcome::kForbidden
                                                 : OpenOutcome::kNotFound;
  }
  fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
  if (fd_ < 0) {
    CloseHandle(handle);
    return OpenOutcome::kNotFound;
  }
  // Devices (CON, NUL, COM1, ...) and pipes are no files to serve.
  if (GetFileType(handle) != FILE_TYPE_DISK) return OpenOutcome::kNotFound;
  const std::string resolved = FinalPath(handle);
  const std::string folder = WithBackslashes(root);
  if (!Inside(resolved, folder) ||
      HasHiddenSegment(resolved.substr(folder.size() + 1))) {
    return OpenOutcome::kForbidden;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) {
    return OpenOutcome::kNotFound;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    return OpenOutcome::kFolder;
  }
  const std::uint64_t written =
      (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
      info.ftLastWriteTime.dwLowDateTime;
  const std::uint64_t sinceEpoch =
      written > kEpochIn100ns ? written - kEpochIn100ns : 0;
  version_.inode =
      (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  version_.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  version_.modifiedSeconds = static_cast<std::int64_t>(sinceEpoch / 10000000);
  version_.modifiedNanoseconds =
      static_cast<std::int64_t>(sinceEpoch % 10000000) * 100;
  return OpenOutcome::kOpened;
}

long ServedFile::ReadAt(void* buffer, std::size_t size,
                        std::uint64_t offset) const {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD count = 0;
  if (!ReadFile(handle, buffer, want, &count, &at)) {
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return static_cast<long>(count);
}

}  // namespace porthaven
