#include "monitor/control_files.h"

#include <cstdio>
#include <fstream>

namespace oculix {

bool ConsumeControlFile(const std::string& fileName) {
  {
    std::ifstream file(fileName);
    if (!file.is_open()) return false;
  }  // closed before the removal
  std::remove(fileName.c_str());
  return true;
}

}  // namespace oculix
