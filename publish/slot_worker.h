// SlotWorker: a worker thread fed through a slot that holds one job. The
// owner fills the slot in place (nothing is allocated per job) when the
// worker is idle; an offer that finds the slot taken is refused at once,
// so the owner never waits and drops or merges the work itself. The worker
// runs the job outside the lock.
//
// Given a second slot, the worker lets one job wait there while another
// runs (a clip that starts while the last one is being finished); an
// offer is then refused only while a job waits.
//
// The owner changes a waiting job, or the job in flight, through Locked;
// the job reads what was changed in flight through Locked too.
//
// The destructor runs a pending job, then ends the thread. A worker whose
// thread could not be started refuses every offer, as a busy one does.
//
// Thread safety: Offer, Locked, Flush, stopping from any thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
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
    // On the destroying thread once stopping() is true, before the worker
    // is joined: wakes a job that waits on something of the owner's.
    std::function<void()> atStopping = nullptr;
  };

  // Starts the worker through `calls`, which calls `run` for each job
  // offered; `job` is the slot (its buffers made here, before the worker
  // starts), and `second`, when given, the slot where a job waits while
  // another runs.
  SlotWorker(SystemCalls& calls, std::function<void(Job&)> run, Job job,
             Hooks hooks = {}, std::optional<Job> second = std::nullopt)
      : run_(std::move(run)),
        hooks_(std::move(hooks)),
        first_(std::move(job)),
        second_(std::move(second)) {
    started_ = calls.StartThread(thread_, [this] { Work(); });
  }

  ~SlotWorker() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (hooks_.atStopping) hooks_.atStopping();
    thread_.join();
  }
  SlotWorker(const SlotWorker&) = delete;
  SlotWorker& operator=(const SlotWorker&) = delete;

  // Whether the worker's thread runs: the system's reason when it could
  // not be started.
  const Status& started() const { return started_; }

  // Fills the free slot through `fill(Job&)` and hands it to the worker;
  // false, with nothing called, when no slot is free.
  template <typename Fill>
  bool Offer(Fill&& fill) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!started_) return false;
      Job* slot = FreeSlot();
      if (slot == nullptr) return false;
      std::forward<Fill>(fill)(*slot);
      pending_ = slot;
    }
    changed_.notify_all();
    return true;
  }

  // Calls `f(Job* running, Job* pending)` under the lock, each null when
  // there is no such job. What it returns is returned.
  template <typename F>
  auto Locked(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::forward<F>(f)(running_, pending_);
  }

  // Waits until the jobs offered so far have run.
  void Flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !pending_ && !running_; });
  }

  // True once the destructor began: a running job ends with what it has.
  bool stopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
  }

 private:
  // With the lock held.
  Job* FreeSlot() {
    if (pending_) return nullptr;
    if (!running_) return &first_;
    if (!second_) return nullptr;
    return running_ == &first_ ? &*second_ : &first_;
  }

  void Work() {
    if (hooks_.atStart) hooks_.atStart();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return pending_ || stopping_; });
      if (!pending_) break;  // stopping, nothing left to run
      running_ = std::exchange(pending_, nullptr);
      lock.unlock();
      run_(*running_);
      lock.lock();
      running_ = nullptr;
      changed_.notify_all();
    }
    lock.unlock();
    if (hooks_.atStop) hooks_.atStop();
  }

  const std::function<void(Job&)> run_;
  const Hooks hooks_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Job first_;                      // guarded by mutex_ while not running
  std::optional<Job> second_;      // the same, when given
  Job* pending_ = nullptr;         // guarded by mutex_
  Job* running_ = nullptr;         // guarded by mutex_
  bool stopping_ = false;          // guarded by mutex_
  Status started_ = Status::Ok();  // set once, before any offer
  std::thread thread_;
};

}  // namespace oculix
