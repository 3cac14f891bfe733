#include "porthaven/this_computer.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>

namespace porthaven {

ComputerIdentity ThisComputer() {
  ComputerIdentity identity;
  char host[256] = "";
  if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
    identity.names.push_back(host);
  }
  identity.names.push_back("localhost");
  identity.shown = identity.names;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    std::set<std::string> seen;
    for (const ifaddrs* entry = list; entry != nullptr;
         entry = entry->ifa_next) {
      if (entry->ifa_addr == nullptr) continue;
      std::string raw;
      char text[64] = "";
      if (entry->ifa_addr->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        raw.assign(reinterpret_cast<const char*>(&in->sin_addr), 4);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      } else if (entry->ifa_addr->sa_family == AF_INET6) {
        const auto* in6 =
            reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
        raw.assign(reinterpret_cast<const char*>(&in6->sin6_addr), 16);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
      } else {
        continue;
      }
      if (seen.insert(raw).second) {
        identity.addresses.push_back(raw);
        identity.shown.push_back(text);
      }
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
  if (std::fclose(file) != 0 || !written) {
    std::remove(temporary.c_str());
    return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace porthaven
