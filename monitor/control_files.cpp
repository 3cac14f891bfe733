#include "monitor/control_files.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace oculix {

bool ConsumeControlFile(const std::string& fileName) {
  // A folder cannot be opened as a file on every platform; it never counts.
  std::error_code error;
  if (std::filesystem::is_directory(fileName, error)) return false;
  {
    std::ifstream file(fileName);
    if (!file.is_open()) return false;
  }  // closed before the removal
  std::remove(fileName.c_str());
  return true;
}

}  // namespace oculix
