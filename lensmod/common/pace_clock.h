// PaceClock: the time source of the capture thread and of the frame slot,
// so that pacing, back-off and the bounded waits of a take can run on
// virtual time in tests.
//
// Thread safety: every method may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace lensmod {

class PaceClock {
 public:
  virtual ~PaceClock() = default;
  // Monotonic microseconds.
  virtual int64_t NowUs() = 0;
  // Returns when `dueUs` has come or Wake was called (then every later
  // wait returns at once too).
  virtual void WaitUntil(int64_t dueUs) = 0;
  virtual void Wake() = 0;
  // Waits on `changed`, whose mutex `lock` holds, until it is notified or
  // `dueUs` has come. May return early: the caller checks its condition
  // and the time again.
  virtual void WaitOn(std::condition_variable& changed,
                      std::unique_lock<std::mutex>& lock, int64_t dueUs) = 0;
};

// The steady clock of the machine.
class SteadyPaceClock final : public PaceClock {
 public:
  int64_t NowUs() override;
  void WaitUntil(int64_t dueUs) override;
  void Wake() override;
  void WaitOn(std::condition_variable& changed,
              std::unique_lock<std::mutex>& lock, int64_t dueUs) override;

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool wake_ = false;
};

}  // namespace lensmod
