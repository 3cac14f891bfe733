// The optional password file of Porthaven, ".htpasswd" beside the program,
// in the digest format PasswordBook reads. While it exists every request
// needs a password.
//
// Functions of the main thread.
#pragma once

#include <string>

namespace porthaven {

inline constexpr const char* kPasswordFileName = ".htpasswd";

// Number of users of the realm in the file, or -1 when it cannot be read.
int CountRealmUsers(const std::string& path);

// Empty when `user` can stand in the file; otherwise why not.
std::string CheckUserName(const std::string& user);

// The `--passwd USER` command: asks for the password (twice on a terminal,
// once from a pipe) and adds or changes the user's line in `path`.
// Returns the exit code.
int RunPasswordCommand(const std::string& path, const std::string& user);

}  // namespace porthaven
