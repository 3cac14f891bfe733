// Porthaven's own log, a file in its folder: one line per event, each
// starting with the local date and time. When the file passes its size
// bound it is renamed to NAME.1 (replacing the previous one) and a new
// file begins, so the two together never hold much more than twice the
// bound.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace porthaven {

class LogFile {
 public:
  static constexpr std::uint64_t kDefaultBound = 1024 * 1024;

  explicit LogFile(std::string path, std::uint64_t bound = kDefaultBound);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Appends `line` with the time in front; false when it could not.
  bool Write(const std::string& line);

 private:
  bool Open();

  const std::string path_;
  const std::uint64_t bound_;
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;
};

}  // namespace porthaven
