// Slows password guessing per client address: after a few wrong passwords
// in a row an address must wait before its next password is even looked
// at, and each further wrong one doubles the wait, up to a bound. A right
// password ends the series; so do quiet hours.
//
// Thread-safe. Time comes from the given clock (milliseconds, any origin).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace porthaven {

class GuessBrake {
 public:
  using Clock = std::function<std::uint64_t()>;

  // Wrong passwords an address may send without waiting.
  static constexpr int kFreeGuesses = 5;
  static constexpr std::uint64_t kFirstWaitMs = 1000;
  static constexpr std::uint64_t kLongestWaitMs = 60 * 1000;
  // A series is forgotten after this long without a wrong password.
  static constexpr std::uint64_t kForgetMs = 15 * 60 * 1000;
  // Addresses remembered at most; beyond it forgotten series are dropped
  // first, then the whole table (a flood of addresses gains no guesses
  // over one address waiting its turn).
  static constexpr std::size_t kMaxAddresses = 65536;

  explicit GuessBrake(Clock clock) : clock_(std::move(clock)) {}

  // Milliseconds `address` must still wait before a password of it is
  // checked; 0 when it may try now.
  std::uint64_t WaitFor(const std::string& address);
  // A wrong password from `address`; returns the wait it now has (0 while
  // it has free guesses left).
  std::uint64_t Wrong(const std::string& address);
  // A right password from `address`.
  void Right(const std::string& address);

 private:
  struct Series {
    int wrong = 0;
    std::uint64_t last = 0;       // time of the last wrong password
    std::uint64_t waitUntil = 0;  // 0: no wait
  };
  void Forget(std::uint64_t now);

  const Clock clock_;
  std::mutex mutex_;
  std::unordered_map<std::string, Series> series_;
};

}  // namespace porthaven
