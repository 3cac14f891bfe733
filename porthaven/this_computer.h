// What --make-certificate needs of the system: this computer's names and
// addresses, and files written whole. posix/ and win32/ implement it.
#pragma once

#include <string>
#include <vector>

struct sockaddr;

namespace porthaven {

// The names and addresses a browser may use for this computer.
struct ComputerIdentity {
  std::vector<std::string> names;      // the host name first, then localhost
  std::vector<std::string> addresses;  // raw bytes, 4 or 16
  std::vector<std::string> shown;      // all of them, for the user
};

ComputerIdentity ThisComputer();

// Adds a network address of this computer (IPv4 or IPv6; others and ones
// already there are skipped). The systems' ThisComputer use it.
void AddAddress(ComputerIdentity& identity, const sockaddr* address);

// Writes `text` to `path` through a new file beside it that then replaces
// it, readable by its owner alone when `ownerOnly`. False when it could not.
bool WriteWholeFile(const std::string& path, const std::string& text,
                    bool ownerOnly);

}  // namespace porthaven
