#include "monitor/control_files.h"

#include <cstdio>
#include <system_error>

namespace oculix {

namespace fs = std::filesystem;

bool ControlFiles::Consume(const std::string& fileName) {
  // Looked for twice in every cycle and nearly always missing: one look at
  // the file system answers that. A folder cannot be opened as a file on
  // every platform; it never counts.
  std::error_code error;
  const auto status = fs::status(fileName, error);
  if (error || !fs::exists(status) || fs::is_directory(status)) {
    stuck_.erase(fileName);
    return false;
  }
  std::FILE* file = std::fopen(fileName.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);  // closed before the removal
  const fs::file_time_type written = fs::last_write_time(fileName, error);
  const auto stuck = stuck_.find(fileName);
  if (stuck != stuck_.end() && stuck->second == written) return false;
  const Status removed = calls_.Remove(fileName);
  if (removed) {
    stuck_.erase(fileName);
    report_.Recovered("remove " + fileName);
  } else {
    stuck_[fileName] = written;
    report_.Once("remove " + fileName,
                 "cannot remove " + fileName + " (" + removed.reason() +
                     "); it is obeyed once, and again only when it is "
                     "written anew: let the user running oculix remove "
                     "files in this folder");
  }
  return true;
}

}  // namespace oculix
