/*
 * Writes and counts the user lines of the digest password file. RunPasswordCommand checks the
 * name, reads the password and touches the file only after both have passed. SaveUser then stores
 * two hashes in place of the password and swaps in a rewritten file, so a reader finds either the
 * old content or the new.
 */
#include "porthaven/password_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "porthaven/digest_hash.h"
#include "porthaven/request_handler.h"
#include "porthaven/secret_input.h"

namespace porthaven {
namespace {

// Replaces or adds the user's line, keeping every other line as it was;
// the new file takes the old one's place in one rename.
bool SaveUser(const std::string& path, const std::string& user,
              const std::string& password) {
  // Digest authentication hashes user, realm and password joined by colons, so a stored hash is of
  // no use under another name or realm.
  const std::string secret = user + ":" + kRealm + ":" + password;
  const std::string line = user + ":" + kRealm + ":" +
                           HexDigest(DigestAlgorithm::kMd5, secret) + ":" +
                           HexDigest(DigestAlgorithm::kSha256, secret);
  const std::string prefix = user + ":" + kRealm + ":";
  std::ostringstream text;
  bool replaced = false;
  {
    std::ifstream old(path);
    std::string existing;
    while (std::getline(old, existing)) {
      // The prefix holds the realm too, so the same user's line for another realm stays. The first
      // match is replaced where it stands and further matches are dropped.
      if (existing.rfind(prefix, 0) == 0) {
        if (!replaced) text << line << "\n";
        replaced = true;
      } else if (!existing.empty()) {
        text << existing << "\n";
      }
    }
  }
  if (!replaced) text << line << "\n";
  const std::string temporary = path + ".new";
  // Truncating a leftover file would keep its old mode. Once it is removed, the open creates a new
  // one, where 0666 masked by 077 gives 0600.
  std::remove(temporary.c_str());
  // Hashes of passwords: for the owner's eyes only, from the first byte.
  const mode_t oldMask = umask(077);
  std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
  umask(oldMask);
  file << text.str();
  // A failed write, such as on a full disk, has to end here, before the rename puts a cut-off file
  // in place.
  if (!file.flush()) return false;
  file.close();
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int CountRealmUsers(const std::string& path) {
  std::ifstream file(path);
  if (!file) return -1;
  const std::string realm = std::string(":") + kRealm + ":";
  int users = 0;
  std::string line;
  while (std::getline(file, line)) {
    const std::size_t colon = line.find(':');
    // The realm must follow the first colon directly, and a colon at position 0 means a line
    // without a user name.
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
    // A colon would shift the fields of the line and a newline would start another line. The
    // unsigned byte keeps UTF-8 names valid, since a signed char from 0x80 up would compare below
    // 0x20.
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
  // An entered but empty line is a set secret, so the check for a missing one does not catch it.
  if (input.secret->empty()) {
    std::cerr << "Porthaven: the password is empty; nothing changed\n";
    return 1;
  }
  if (!SaveUser(path, user, *input.secret)) {
    std::cerr << "Porthaven: could not write " << path << "\n";
    return 1;
  }
  std::cerr << "Porthaven: password of " << user << " saved in " << path
            << "; it counts from the next request, also for a Porthaven "
               "already running.\n";
  return 0;
}

}  // namespace porthaven
