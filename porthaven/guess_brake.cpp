/*
 * Keeps one series of wrong guesses per address in a map that the public methods use under one
 * mutex. Wrong counts a guess and sets the moment the wait ends, WaitFor turns that moment into
 * the time left, and Right erases the series. An old series goes when its own address comes back,
 * or in a sweep when a new address finds the table full.
 */
#include "porthaven/guess_brake.h"

#include <algorithm>

namespace porthaven {

// The caller must hold the mutex, as this does not lock it.
void GuessBrake::Forget(std::uint64_t now) {
  for (auto it = series_.begin(); it != series_.end();) {
    if (now - it->second.last > kForgetMs) {
      it = series_.erase(it);
    } else {
      ++it;
    }
  }
}

std::uint64_t GuessBrake::WaitFor(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = series_.find(address);
  if (found == series_.end()) return 0;
  const std::uint64_t now = clock_();
  if (now - found->second.last > kForgetMs) {
    series_.erase(found);
    return 0;
  }
  const std::uint64_t until = found->second.waitUntil;
  // Compared as a difference, so that any clock origin works.
  const auto left = static_cast<std::int64_t>(until - now);
  return until == 0 || left <= 0 ? 0 : static_cast<std::uint64_t>(left);
}

std::uint64_t GuessBrake::Wrong(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t now = clock_();
  if (series_.size() >= kMaxAddresses && series_.count(address) == 0) {
    Forget(now);
    if (series_.size() >= kMaxAddresses) series_.clear();
  }
  Series& series = series_[address];
  if (series.wrong > 0 && now - series.last > kForgetMs) series = Series{};
  ++series.wrong;
  series.last = now;
  if (series.wrong < kFreeGuesses) return 0;
  // The fifth wrong guess waits 1000 ms, the sixth 2000, and the eleventh 60000 rather than 64000.
  // The cap of 16 keeps the shift within range however long the series grows.
  const int doublings = std::min(series.wrong - kFreeGuesses, 16);
  const std::uint64_t wait =
      std::min(kFirstWaitMs << doublings, kLongestWaitMs);
  series.waitUntil = now + wait;
  // Zero means no wait, so a wait that ends exactly at 0 on a wrapped clock ends at 1 instead.
  if (series.waitUntil == 0) series.waitUntil = 1;
  return wait;
}

void GuessBrake::Right(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  series_.erase(address);
}

}  // namespace porthaven
