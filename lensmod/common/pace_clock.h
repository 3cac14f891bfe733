// PaceClock: the time source of the capture thread, so that pacing and
// back-off can run on virtual time in tests.
//
// Thread safety: WaitUntil is called by the capture thread, Wake from any
// thread.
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
};

// The steady clock of the machine.
class SteadyPaceClock final : public PaceClock {
 public:
  int64_t NowUs() override;
  void WaitUntil(int64_t dueUs) override;
  void Wake() override;

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool wake_ = false;
};

}  // namespace lensmod
