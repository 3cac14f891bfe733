#include "monitor/control_files.h"

#include <cstdio>
#include <filesystem>

namespace oculix {

bool ConsumeControlFile(const std::string& fileName) {
  // Looked for twice in every cycle and nearly always missing: one look at
  // the file system answers that. A folder cannot be opened as a file on
  // every platform; it never counts.
  std::error_code error;
  const auto status = std::filesystem::status(fileName, error);
  if (error || std::filesystem::is_directory(status)) return false;
  std::FILE* file = std::fopen(fileName.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);  // closed before the removal
  std::remove(fileName.c_str());
  return true;
}

}  // namespace oculix
