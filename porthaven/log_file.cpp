/*
 * Appends stamped lines to a file kept open between calls, and starts a new file when the next
 * line would not fit. Write does all of this under the mutex, opening the file on first use. Open
 * takes its size from what is already there, so lines of an earlier run count towards the bound.
 */
#include "porthaven/log_file.h"

#include <ctime>

namespace porthaven {
namespace {

std::string LocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

LogFile::LogFile(std::string path, std::uint64_t bound)
    : path_(std::move(path)), bound_(bound) {}

LogFile::~LogFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool LogFile::Open() {
  file_ = std::fopen(path_.c_str(), "ab");
  if (file_ == nullptr) return false;
  std::fseek(file_, 0, SEEK_END);
  const long size = std::ftell(file_);
  size_ = size > 0 ? static_cast<std::uint64_t>(size) : 0;
  return true;
}

bool LogFile::Write(const std::string& line) {
  const std::string text = LocalTime() + " " + line + "\n";
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_ == nullptr && !Open()) return false;
  // With a bound of 200, a file of 180 bytes takes 20 more but is renamed before 30 more. An empty
  // file takes even a line longer than the bound.
  if (size_ > 0 && size_ + text.size() > bound_) {
    std::fclose(file_);
    file_ = nullptr;
    const std::string older = path_ + ".1";
    std::remove(older.c_str());  // Windows renames onto no existing file
    std::rename(path_.c_str(), older.c_str());
    if (!Open()) return false;
  }
  const bool written =
      std::fwrite(text.data(), 1, text.size(), file_) == text.size() &&
      std::fflush(file_) == 0;
  size_ += text.size();
  return written;
}

}  // namespace porthaven
