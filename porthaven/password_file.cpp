#include "porthaven/password_file.h"

#include <civetweb.h>
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <optional>

#include "porthaven/request_handler.h"
#include "porthaven/secret_input.h"

namespace porthaven {

int CountRealmUsers(const std::string& path) {
  std::ifstream file(path);
  if (!file) return -1;
  const std::string realm = std::string(":") + kRealm + ":";
  int users = 0;
  std::string line;
  while (std::getline(file, line)) {
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && colon > 0 &&
        line.compare(colon, realm.size(), realm) == 0) {
      ++users;
    }
  }
  return users;
}

std::string CheckUserName(const std::string& user) {
  if (user.empty()) return "the user name is empty";
  for (const char c : user) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == ':' || byte < 0x20 || byte == 0x7f) {
      return "a user name cannot hold ':' or control characters";
    }
  }
  return {};
}

int RunPasswordCommand(const std::string& path, const std::string& user) {
  const std::string bad = CheckUserName(user);
  if (!bad.empty()) {
    std::cerr << "Porthaven: " << bad << "\n";
    return 2;
  }
  const SecretInput input = ReadSecret("Password for " + user + ": ");
  if (!input.secret) {
    std::cerr << "Porthaven: no password given\n";
    return 1;
  }
  if (input.fromTerminal) {
    const SecretInput again = ReadSecret("Same password again: ");
    if (!again.secret || *again.secret != *input.secret) {
      std::cerr << "Porthaven: the passwords differ; nothing changed\n";
      return 1;
    }
  }
  if (input.secret->empty()) {
    std::cerr << "Porthaven: the password is empty; nothing changed\n";
    return 1;
  }
  if (mg_modify_passwords_file(path.c_str(), kRealm, user.c_str(),
                               input.secret->c_str()) != 1) {
    std::cerr << "Porthaven: could not write " << path << "\n";
    return 1;
  }
  // Hashes of passwords: for the owner's eyes only.
  chmod(path.c_str(), S_IRUSR | S_IWUSR);
  std::cerr << "Porthaven: password of " << user << " saved in " << path
            << ".\nIt counts from the next request; a Porthaven started "
               "without this file serves without passwords until it is "
               "started again.\n";
  return 0;
}

}  // namespace porthaven
