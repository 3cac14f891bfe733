// A file mapped into memory for reading and writing, shared with every
// other process that maps the same file: the live view's frame slot, which
// oculix writes and Porthaven reads.
//
// Created (zero-filled, readable and writable by the owner only) when
// absent; grown to the size asked for when smaller. POSIX maps it with
// mmap, Windows with a file mapping: live/posix/ and live/win32/.
//
// Not copyable; the mapping ends with the object. Thread-safe as memory is:
// what the bytes mean is the user's business.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace oculix::live {

class MappedFile final {
 public:
  // Maps the first `size` bytes of `path`, or returns null with the
  // system's words in `error`.
  static std::unique_ptr<MappedFile> Open(const std::string& path,
                                          std::size_t size, std::string* error);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  void* address() const { return address_; }
  std::size_t size() const { return size_; }

 private:
  MappedFile(void* address, std::size_t size, void* handle)
      : address_(address), size_(size), handle_(handle) {}
  void* address_;
  std::size_t size_;
  // The Windows mapping object; unused on POSIX.
  [[maybe_unused]] void* handle_;
};

}  // namespace oculix::live
