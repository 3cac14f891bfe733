// SlotWorker: a worker thread fed through a slot that holds one job. The
// owner fills the slot in place (nothing is allocated per job) when the
// worker is idle; an offer that finds a job pending or running is refused
// at once, so the owner never waits and drops or retries the work itself.
// The worker runs the job in the slot outside the lock: an offer cannot
// touch it while it runs.
//
// Fields that the owner changes while the job runs (the job in flight) are
// changed and read through Locked, by both sides.
//
// The destructor runs a pending job, then ends the thread. A worker whose
// thread could not be started refuses every offer, as a busy one does.
//
// Thread safety: Offer, Locked, Flush from any thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/status.h"
#include "platform/system_calls.h"

namespace oculix {

template <typename Job>
class SlotWorker final {
 public:
  struct Hooks {
    std::function<void()> atStart = nullptr;  // on the worker, first
    std::function<void()> atStop = nullptr;   // on the worker, last
  };

  // Starts the worker through `calls`, which calls `run` for each job
  // offered; `job` is the slot (its buffers made here, before the worker
  // starts).
  SlotWorker(SystemCalls& calls, std::function<void(Job&)> run, Job job,
             Hooks hooks = {})
      : run_(std::move(run)), hooks_(std::move(hooks)), job_(std::move(job)) {
    started_ = calls.StartThread(thread_, [this] { Work(); });
  }

  ~SlotWorker() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  SlotWorker(const SlotWorker&) = delete;
  SlotWorker& operator=(const SlotWorker&) = delete;

  // Fills the slot through `fill(Job&)` and hands it to the worker; false,
  // with nothing called, while a job is pending or running.
  // Whether the worker's thread runs: the system's reason when it could
  // not be started.
  const Status& started() const { return started_; }

  template <typename Fill>
  bool Offer(Fill&& fill) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (pending_ || running_ || !started_) return false;
      std::forward<Fill>(fill)(job_);
      pending_ = true;
    }
    changed_.notify_all();
    return true;
  }

  // Calls `f(Job&, bool busy)` under the lock; `busy` while a job is
  // pending or running. What it returns is returned.
  template <typename F>
  auto Locked(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::forward<F>(f)(job_, pending_ || running_);
  }

  // Waits until the jobs offered so far have run.
  void Flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !pending_ && !running_; });
  }

 private:
  void Work() {
    if (hooks_.atStart) hooks_.atStart();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return pending_ || stopping_; });
      if (!pending_) break;  // stopping, nothing left to run
      pending_ = false;
      running_ = true;
      lock.unlock();
      run_(job_);
      lock.lock();
      running_ = false;
      changed_.notify_all();
    }
    lock.unlock();
    if (hooks_.atStop) hooks_.atStop();
  }

  const std::function<void(Job&)> run_;
  const Hooks hooks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Job job_;                        // guarded by mutex_ while not running_
  bool pending_ = false;           // guarded by mutex_
  bool running_ = false;           // guarded by mutex_
  bool stopping_ = false;          // guarded by mutex_
  Status started_ = Status::Ok();  // set once, before any offer
  std::thread thread_;             // last: starts once the rest is ready
};

}  // namespace oculix
