/*
 * Reads one line from standard input as a secret, hiding what is typed when that input is a
 * console.
 */
#include "porthaven/secret_input.h"

#include <windows.h>

#include <iostream>

namespace porthaven {

SecretInput ReadSecret(const std::string& prompt) {
  SecretInput input;
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  // GetConsoleMode fails on a pipe or file, so those get no prompt or mode change.
  input.fromTerminal = GetConsoleMode(in, &saved) != FALSE;
  if (input.fromTerminal) {
    std::cerr << prompt << std::flush;
    SetConsoleMode(in, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  }
  std::string line;
  if (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    input.secret = line;
  }
  if (input.fromTerminal) {
    SetConsoleMode(in, saved);
    std::cerr << "\n";
  }
  return input;
}

}  // namespace porthaven
