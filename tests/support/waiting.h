// Helpers of the end-to-end tests for watching programs that run on their
// own: waiting for a condition and counting what they printed.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace oculix::testing {

// Polls `condition` until it holds; false after `timeout`. The deadline
// only keeps a broken program from hanging the test: nothing is timed.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

// How often `part` occurs in `text` (overlapping occurrences included).
size_t CountOf(const std::string& text, const std::string& part);

}  // namespace oculix::testing
