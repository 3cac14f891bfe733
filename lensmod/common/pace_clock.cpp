#include "lensmod/common/pace_clock.h"

#include <chrono>

namespace lensmod {
namespace {

std::chrono::steady_clock::time_point TimePoint(int64_t us) {
  return std::chrono::steady_clock::time_point{std::chrono::microseconds(us)};
}

}  // namespace

int64_t SteadyPaceClock::NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SteadyPaceClock::WaitUntil(int64_t dueUs) {
  std::unique_lock lock(mutex_);
  woken_.wait_until(lock, TimePoint(dueUs), [this] { return wake_; });
}

void SteadyPaceClock::Wake() {
  {
    std::lock_guard lock(mutex_);
    wake_ = true;
  }
  woken_.notify_all();
}

void SteadyPaceClock::WaitOn(std::condition_variable& changed,
                             std::unique_lock<std::mutex>& lock,
                             int64_t dueUs) {
  changed.wait_until(lock, TimePoint(dueUs));
}

}  // namespace lensmod
