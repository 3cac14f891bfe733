/*
 * Collects the names and addresses of this computer, and writes text files by filling a temporary
 * file and renaming it over the target.
 */
#include "porthaven/this_computer.h"

#include <ifaddrs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace porthaven {

ComputerIdentity ThisComputer() {
  ComputerIdentity identity;
  char host[256] = "";
  // One byte less than the buffer keeps a terminating zero even when the name is cut off.
  if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
    identity.names.push_back(host);
  }
  identity.names.push_back("localhost");
  // Copied before the interface addresses are added below.
  identity.shown = identity.names;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (const ifaddrs* entry = list; entry != nullptr;
         entry = entry->ifa_next) {
      // An interface may have no address at all.
      if (entry->ifa_addr != nullptr) AddAddress(identity, entry->ifa_addr);
    }
    freeifaddrs(list);
  }
  return identity;
}

bool WriteWholeFile(const std::string& path, const std::string& text,
                    bool ownerOnly) {
  const mode_t mode = ownerOnly ? 0600 : 0644;
  const std::string temporary = path + ".new";
  std::remove(temporary.c_str());
  const mode_t old = umask(0);
  std::FILE* file = std::fopen(temporary.c_str(), "wx");
  umask(old);
  if (file == nullptr) return false;
  chmod(temporary.c_str(), mode);
  const bool written =
      std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose writes out what is still buffered, so its failure counts as a failed write; it runs
  // first so that the file is closed either way.
  if (std::fclose(file) != 0 || !written) {
    std::remove(temporary.c_str());
    return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace porthaven
