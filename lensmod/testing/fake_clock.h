// FakeClock: virtual time for the capture thread and the frame slot. Waits
// end when the test advances the clock past them (or on a notification of
// the waiter's own condition variable); the test can wait until a thread
// sleeps and see how long it means to sleep.
//
// Thread safety: every method may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "lensmod/common/pace_clock.h"

namespace lensmod::testing {

class FakeClock final : public PaceClock {
 public:
  // How long a test waits for a thread to go to sleep before it fails:
  // a hang is caught, never a slow machine.
  static constexpr std::chrono::milliseconds kHang{60'000};

  int64_t NowUs() override;
  void WaitUntil(int64_t dueUs) override;
  void Wake() override;
  void WaitOn(std::condition_variable& changed,
              std::unique_lock<std::mutex>& lock, int64_t dueUs) override;

  void Advance(int64_t us);
  // Waits until the capture thread sleeps (WaitUntil) towards a time still
  // to come; returns how far off that time is.
  int64_t AwaitSleep();
  // The same for a thread waiting on a condition variable (a take).
  int64_t AwaitWaiter();

 private:
  struct Waiter {
    std::mutex* mutex;
    std::condition_variable* changed;
    int64_t dueUs;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t now_ = 1'000'000;
  int64_t sleepingUntil_ = -1;
  bool woken_ = false;
  std::vector<Waiter> waiters_;
};

}  // namespace lensmod::testing
