#include "publish/slot_worker.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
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
          seenExtension =
              worker.Locked([](Job& slot, bool) { return slot.extendedTo; });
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
    EXPECT_TRUE(worker.Locked([](Job&, bool busy) { return busy; }));
    worker.Locked([](Job& job, bool) { job.extendedTo = 7; });
    gate.Open();
    worker.Flush();
    EXPECT_FALSE(worker.Locked([](Job&, bool busy) { return busy; }));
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

}  // namespace
}  // namespace oculix
