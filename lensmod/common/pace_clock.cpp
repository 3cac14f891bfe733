#include "lensmod/common/pace_clock.h"

#include <chrono>

namespace lensmod {

int64_t SteadyPaceClock::NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SteadyPaceClock::WaitUntil(int64_t dueUs) {
  const std::chrono::steady_clock::time_point due{
      std::chrono::microseconds(dueUs)};
  std::unique_lock lock(mutex_);
  woken_.wait_until(lock, due, [this] { return wake_; });
}

void SteadyPaceClock::Wake() {
  {
    std::lock_guard lock(mutex_);
    wake_ = true;
  }
  woken_.notify_all();
}

}  // namespace lensmod
