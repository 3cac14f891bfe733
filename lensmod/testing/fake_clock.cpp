/*
 * Runs waits on a virtual time that moves only in Advance. Sleepers and waiters record when they
 * are due under one mutex, and each change is signalled, so a test can wait for a thread to
 * settle, read how long it means to wait, and then advance by that much.
 */
#include "lensmod/testing/fake_clock.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lensmod::testing {

int64_t FakeClock::NowUs() {
  std::lock_guard lock(mutex_);
  return now_;
}

void FakeClock::WaitUntil(int64_t dueUs) {
  std::unique_lock lock(mutex_);
  // Published before waiting, so that AwaitSleep can see the sleep.
  sleepingUntil_ = dueUs;
  changed_.notify_all();
  changed_.wait(lock, [&] { return woken_ || now_ >= dueUs; });
  sleepingUntil_ = -1;
}

void FakeClock::Wake() {
  std::lock_guard lock(mutex_);
  // Stays set: each later WaitUntil returns at once too.
  woken_ = true;
  changed_.notify_all();
}

void FakeClock::WaitOn(std::condition_variable& changed,
                       std::unique_lock<std::mutex>& lock, int64_t dueUs) {
  {
    std::lock_guard own(mutex_);
    if (now_ >= dueUs) return;
    waiters_.push_back({lock.mutex(), &changed, dueUs});
    changed_.notify_all();
  }
  // The waiter's mutex stays held from the time check until the wait
  // begins, and Advance takes it before notifying: no wake-up is lost.
  changed.wait(lock);
  std::lock_guard own(mutex_);
  const auto self =
      std::find_if(waiters_.begin(), waiters_.end(),
                   [&](const Waiter& w) { return w.changed == &changed; });
  if (self != waiters_.end()) waiters_.erase(self);
}

void FakeClock::Advance(int64_t us) {
  std::vector<Waiter> waiters;
  {
    std::lock_guard lock(mutex_);
    now_ += us;
    // Copied so that the waiters' mutexes are taken with `mutex_` released. WaitOn locks them in
    // the other order, and holding both here could deadlock.
    waiters = waiters_;
    changed_.notify_all();
  }
  for (const Waiter& w : waiters) {
    { std::lock_guard held(*w.mutex); }
    w.changed->notify_all();
  }
}

int64_t FakeClock::AwaitSleep() {
  std::unique_lock lock(mutex_);
  const bool asleep =
      changed_.wait_for(lock, kHang, [&] { return sleepingUntil_ > now_; });
  EXPECT_TRUE(asleep) << "the capture thread never went to sleep";
  return sleepingUntil_ - now_;
}

int64_t FakeClock::AwaitWaiter() {
  std::unique_lock lock(mutex_);
  const bool waiting = changed_.wait_for(lock, kHang, [&] {
    return std::any_of(waiters_.begin(), waiters_.end(),
                       [&](const Waiter& w) { return w.dueUs > now_; });
  });
  EXPECT_TRUE(waiting) << "nobody ever waited for a frame";
  // The nearest time still to come counts: at 1,000,000, waiters due at 1,040,000 and 1,100,000
  // give 40,000.
  int64_t due = INT64_MAX;
  for (const Waiter& w : waiters_) {
    if (w.dueUs > now_) due = std::min(due, w.dueUs);
  }
  return waiting ? due - now_ : -1;
}

}  // namespace lensmod::testing
