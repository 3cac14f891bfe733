#include "publish/slot_worker.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "tests/support/fake_system_calls.h"

namespace oculix {
namespace {

struct Job {
  std::vector<int> values;  // the slot's buffer, made once
  int extendedTo = 0;       // changed while the job runs, through Locked
};

// Holds the runner inside a job until the test lets it go.
class Gate {
 public:
  void Enter() {
    entered_.set_value();
    open_.get_future().wait();
  }
  void WaitUntilEntered() { entered_.get_future().wait(); }
  void Open() { open_.set_value(); }

 private:
  std::promise<void> entered_;
  std::promise<void> open_;
};

TEST(SlotWorker, RefusesOffersWhileBusyAndSeesUpdatesToTheJobInFlight) {
  Gate gate;
  std::vector<int> ran;
  std::thread::id workerThread;
  int seenExtension = 0;
  std::promise<std::thread::id> stopped;
  {
    SlotWorker<Job> worker(
        NativeSystemCalls(),
        [&worker, &ran, &gate, &seenExtension](Job& job) {
          ran.push_back(job.values[0]);
          if (job.values[0] == 1) gate.Enter();
          // What the owner changed while the job ran.
          seenExtension = worker.Locked(
              [](Job* running, Job*) { return running->extendedTo; });
        },
        Job{std::vector<int>(4), 0},
        {.atStart = [&] { workerThread = std::this_thread::get_id(); },
         .atStop = [&] { stopped.set_value(std::this_thread::get_id()); }});
    const void* buffer = nullptr;
    ASSERT_TRUE(worker.Offer([&](Job& job) {
      job.values[0] = 1;
      buffer = job.values.data();
    }));
    gate.WaitUntilEntered();
    // Running: refused, and the slot untouched.
    bool called = false;
    EXPECT_FALSE(worker.Offer([&](Job&) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_TRUE(worker.Locked([](Job* running, Job* pending) {
      return running != nullptr && pending == nullptr;
    }));
    worker.Locked([](Job* running, Job*) { running->extendedTo = 7; });
    gate.Open();
    worker.Flush();
    EXPECT_TRUE(worker.Locked([](Job* running, Job* pending) {
      return running == nullptr && pending == nullptr;
    }));
    // Idle again: taken, in the same buffer.
    ASSERT_TRUE(worker.Offer([&](Job& job) {
      job.values[0] = 2;
      EXPECT_EQ(job.values.data(), buffer);
    }));
  }  // the destructor runs the job still pending, then ends the worker
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(seenExtension, 7);
  // Both hooks ran on the worker's thread.
  auto stoppedOn = stopped.get_future();
  ASSERT_EQ(stoppedOn.wait_for(std::chrono::seconds(0)),
            std::future_status::ready);
  EXPECT_EQ(stoppedOn.get(), workerThread);
  EXPECT_NE(workerThread, std::this_thread::get_id());
}

// A system out of threads: the worker says so, refuses every offer as a
// busy one does (the owner drops the work), and neither a flush nor the
// end waits for a thread that never ran.
TEST(SlotWorker, AWorkerWhoseThreadCannotStartRefusesEveryOffer) {
  testing::FakeSystemCalls calls;
  calls.Fail(testing::SystemCall::kThread, EAGAIN);
  bool ran = false;
  bool hooked = false;
  {
    SlotWorker<Job> worker(calls, [&ran](Job&) { ran = true; },
                           Job{std::vector<int>(4), 0},
                           {.atStart = [&hooked] { hooked = true; }});
    EXPECT_EQ(worker.started().reason(), "Resource temporarily unavailable");
    bool filled = false;
    EXPECT_FALSE(worker.Offer([&filled](Job&) { filled = true; }));
    EXPECT_FALSE(filled);
    worker.Flush();
  }
  EXPECT_FALSE(ran);
  EXPECT_FALSE(hooked);
}

// With a second slot: an offer while a job runs waits there, in its
// own buffer, a third is refused, the waiting job can still be changed, and
// the jobs run in the order offered.
TEST(SlotWorker, ASecondSlotLetsOneJobWaitWhileAnotherRuns) {
  struct Case {
    const char* name;
    bool secondSlot;
    bool secondTaken;
    std::vector<int> ran;
  };
  const Case cases[] = {
      {"one slot", false, false, {1}},
      {"a second slot", true, true, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gate gate;
    std::vector<int> ran;
    std::vector<int> extensions;
    {
      SlotWorker<Job> worker(
          NativeSystemCalls(),
          [&](Job& job) {
            ran.push_back(job.values[0]);
            if (job.values[0] == 1) gate.Enter();
            extensions.push_back(job.extendedTo);
          },
          Job{std::vector<int>(4), 0}, {},
          c.secondSlot ? std::optional<Job>(Job{std::vector<int>(4), 0})
                       : std::nullopt);
      const int* firstBuffer = nullptr;
      ASSERT_TRUE(worker.Offer([&](Job& job) {
        job.values[0] = 1;
        firstBuffer = job.values.data();
      }));
      gate.WaitUntilEntered();
      const int* secondBuffer = nullptr;
      EXPECT_EQ(worker.Offer([&](Job& job) {
        job.values[0] = 2;
        secondBuffer = job.values.data();
      }),
                c.secondTaken);
      if (c.secondTaken) {
        // Not the buffer the running job reads.
        EXPECT_NE(secondBuffer, firstBuffer);
        EXPECT_NE(secondBuffer, nullptr);
        // The slots are taken: the third waits for nobody.
        bool called = false;
        EXPECT_FALSE(worker.Offer([&](Job&) { called = true; }));
        EXPECT_FALSE(called);
        worker.Locked([](Job* running, Job* pending) {
          running->extendedTo = 5;
          pending->extendedTo = 9;
        });
      }
      gate.Open();
      worker.Flush();
      EXPECT_TRUE(worker.Locked(
          [](Job* running, Job* pending) { return !running && !pending; }));
    }
    EXPECT_EQ(ran, c.ran);
    if (c.secondTaken) {
      EXPECT_EQ(extensions, (std::vector<int>{5, 9}));
    }
  }
}

// The destructor tells a job that waits on something outside the worker:
// stopping() is true when the stopping hook runs, and the job then ends.
TEST(SlotWorker, StoppingHookWakesAJobWaitingOutside) {
  std::promise<void> started;
  std::mutex mutex;
  std::condition_variable woken;
  bool wake = false;
  bool sawStopping = false;
  {
    SlotWorker<Job>* self = nullptr;
    SlotWorker<Job> worker(NativeSystemCalls(),
                           [&](Job&) {
                             started.set_value();
                             std::unique_lock<std::mutex> lock(mutex);
                             woken.wait(lock, [&] { return wake; });
                             sawStopping = self->stopping();
                           },
                           Job{}, {.atStopping = [&] {
                             std::lock_guard<std::mutex> lock(mutex);
                             wake = true;
                             woken.notify_all();
                           }});
    self = &worker;
    EXPECT_FALSE(worker.stopping());
    ASSERT_TRUE(worker.Offer([](Job&) {}));
    started.get_future().wait();
  }  // without the hook this would never return
  EXPECT_TRUE(sawStopping);
}

}  // namespace
}  // namespace oculix
