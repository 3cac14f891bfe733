/*
 * Turns the password file into a set of users and keeps that set until the file's stat data
 * changes. Current compares a fresh stamp with the one of the last load and returns the same
 * shared set while they match. Otherwise it builds a new set through ParsePasswords, and callers
 * still holding the old one keep it unchanged.
 */
#include "porthaven/password_book.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace porthaven {
namespace {

bool IsHex(const std::string& text, std::size_t length) {
  if (text.size() != length) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

Passwords ParsePasswords(const std::string& text, const std::string& realm) {
  Passwords passwords;
  passwords.state = Passwords::State::kOn;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Splits at each colon and keeps empty fields, so "a::b" gives three. On the last field
    // `colon` is npos, and substr cuts the oversized count at the end of the line.
    for (;;) {
      const std::size_t colon = line.find(':', start);
      fields.push_back(line.substr(start, colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
    if (fields.size() < 3 || fields.size() > 4 || fields[0].empty() ||
        fields[1] != realm || !IsHex(fields[2], 32)) {
      continue;
    }
    StoredUser user{fields[2], {}};
    // A malformed fourth field does not cost the user the line: the MD5 hash still counts, but
    // sha256ForAll becomes false. A later line for the same name replaces the earlier one.
    if (fields.size() == 4 && IsHex(fields[3], 64)) user.sha256 = fields[3];
    passwords.users[fields[0]] = user;
  }
  passwords.sha256ForAll = !passwords.users.empty();
  for (const auto& [name, user] : passwords.users) {
    if (user.sha256.empty()) passwords.sha256ForAll = false;
  }
  return passwords;
}

PasswordBook::PasswordBook(std::string path, std::string realm)
    : path_(std::move(path)), realm_(std::move(realm)) {}

PasswordBook::Stamp PasswordBook::Look() const {
  Stamp stamp;
  struct stat status {};
  if (stat(path_.c_str(), &status) != 0) {
    // Only a file that is really gone turns passwords off; any other
    // failure keeps them on (and unreadable).
    stamp.exists = errno != ENOENT;
    return stamp;
  }
  stamp.exists = true;
  stamp.regular = S_ISREG(status.st_mode);
  stamp.inode = static_cast<std::uint64_t>(status.st_ino);
  stamp.size = static_cast<std::uint64_t>(status.st_size);
#if defined(_WIN32)
  stamp.seconds = status.st_mtime;
#else
  stamp.seconds = status.st_mtim.tv_sec;
  stamp.nanoseconds = status.st_mtim.tv_nsec;
#endif
  return stamp;
}

std::shared_ptr<const Passwords> PasswordBook::Current(bool* changed) {
  const Stamp now = Look();
  std::lock_guard<std::mutex> lock(mutex_);
  const bool differs = !loaded_ || !(now == stamp_);
  if (changed != nullptr) *changed = loaded_ && differs;
  if (!differs) return current_;
  auto passwords = std::make_shared<Passwords>();
  if (now.exists) {
    // Stays in force unless the file is regular, opens and reads without error, so a failed read
    // never looks like having no passwords.
    passwords->state = Passwords::State::kUnreadable;
    std::ifstream file(path_, std::ios::binary);
    if (now.regular && file) {
      const std::string text{std::istreambuf_iterator<char>(file), {}};
      if (!file.bad()) *passwords = ParsePasswords(text, realm_);
    }
  }
  // This stamp was taken before the read, so a change made during the read shows up as a
  // difference at the next look.
  stamp_ = now;
  loaded_ = true;
  current_ = std::move(passwords);
  return current_;
}

}  // namespace porthaven
