// The users of the password file as the server sees them now: the file is
// looked at again (one stat) on every use and read again when it changed,
// so a password set with --passwd, a removed user or a deleted file count
// from the next request, without a restart.
//
// File lines: "user:realm:md5(user:realm:password)", as Apache's htdigest
// writes them, optionally followed by ":sha256(user:realm:password)" for
// browsers that use SHA-256. Lines of other realms are ignored.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace porthaven {

// The stored hashes of one user, lower-case hex; sha256 may be empty.
struct StoredUser {
  std::string md5;
  std::string sha256;
};

// What the password file says at the moment.
struct Passwords {
  enum class State {
    kOff,         // no file: every request is served
    kOn,          // the file's users, possibly none
    kUnreadable,  // a file that cannot be read: nothing is served
  };
  State state = State::kOff;
  std::map<std::string, StoredUser> users;
  // True when every user has a SHA-256 hash, so that it can be offered.
  bool sha256ForAll = false;
};

// Reads the users of `realm` from the text of a password file.
Passwords ParsePasswords(const std::string& text, const std::string& realm);

class PasswordBook {
 public:
  PasswordBook(std::string path, std::string realm);

  // The file's users now. When `changed` is given, it tells whether this
  // look found the file different from the last one.
  std::shared_ptr<const Passwords> Current(bool* changed = nullptr);

 private:
  struct Stamp {
    bool exists = false;
    bool regular = false;
    std::uint64_t inode = 0, size = 0;
    std::int64_t seconds = 0, nanoseconds = 0;
    bool operator==(const Stamp&) const = default;
  };
  Stamp Look() const;

  const std::string path_;
  const std::string realm_;
  std::mutex mutex_;
  Stamp stamp_;
  bool loaded_ = false;
  std::shared_ptr<const Passwords> current_;
};

}  // namespace porthaven
