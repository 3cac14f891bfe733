/*
 * Checks a condition again and again with short sleeps, and counts matches by restarting each
 * search one character further on.
 */
#include "tests/support/waiting.h"

#include <thread>

namespace oculix::testing {

bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    // The condition is tested before the clock, so even a zero timeout gives it one chance.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

size_t CountOf(const std::string& text, const std::string& part) {
  if (part.empty()) return 0;
  size_t count = 0;
  // Stepping by one finds "aa" twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace oculix::testing
