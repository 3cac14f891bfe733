// Reads a password without showing it.
//
// Main thread only.
#pragma once

#include <optional>
#include <string>

namespace porthaven {

struct SecretInput {
  std::optional<std::string> secret;  // empty at the end of the input
  bool fromTerminal = false;
};

// On a terminal: shows `prompt` on standard error and reads a line with
// echo off. Otherwise reads one line of standard input, without a prompt.
SecretInput ReadSecret(const std::string& prompt);

}  // namespace porthaven
