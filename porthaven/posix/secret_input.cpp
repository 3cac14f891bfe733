/*
 * Reads one line from standard input as a secret, with the terminal's echo switched off while the
 * user types.
 */
#include "porthaven/secret_input.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

namespace porthaven {

SecretInput ReadSecret(const std::string& prompt) {
  SecretInput input;
  input.fromTerminal = isatty(STDIN_FILENO) == 1;
  termios saved{};
  if (input.fromTerminal) {
    std::cerr << prompt << std::flush;
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  if (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // An empty line still sets the secret; end of input leaves it unset.
    input.secret = line;
  }
  if (input.fromTerminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The user's Enter was not echoed either.
    std::cerr << "\n";
  }
  return input;
}

}  // namespace porthaven
