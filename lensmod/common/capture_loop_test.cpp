#include "lensmod/common/capture_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "lensmod/testing/fake_clock.h"

namespace lensmod {
namespace {

using std::chrono::milliseconds;
using testing::FakeClock;
constexpr milliseconds kHang = FakeClock::kHang;
// A bound that virtual time never reaches in these tests.
constexpr int64_t kForeverUs = int64_t{1} << 50;

// A scripted source: frame n carries n in its first bytes.
class ScriptedSource final : public FrameSource {
 public:
  int64_t intervalUs = 100'000;
  int clipLength = -1;    // frames before the end; -1 for endless
  int failingOpens = 0;   // opens that fail before one succeeds
  int failAtFrame = -1;   // a read that fails once, for a live source
  int stallAtFrame = -1;  // a read that hangs until the source is stopped
  PaceClock* clock = nullptr;
  std::atomic<int> opens{0};

  bool Open(std::string& error) override {
    ++opens;
    if (failingOpens > 0) {
      --failingOpens;
      error = "nobody there";
      return false;
    }
    next_ = 0;
    return true;
  }
  ReadResult Read(uint8_t* frame, std::string& error) override {
    if (next_ == failAtFrame) {
      failAtFrame = -1;
      error = "unplugged";
      return ReadResult::kFailed;
    }
    if (next_ == stallAtFrame) {
      clock->WaitUntil(kForeverUs);
      error = "stopped";
      return ReadResult::kFailed;
    }
    if (clipLength >= 0 && next_ >= clipLength) return ReadResult::kEnd;
    std::memcpy(frame, &next_, sizeof next_);
    ++next_;
    return ReadResult::kFrame;
  }
  bool Rewind() override {
    next_ = 0;
    return true;
  }
  void Close() override {}
  int64_t FrameIntervalUs() const override { return intervalUs; }

 private:
  int64_t next_ = 0;
};

class CaptureLoopTest : public ::testing::Test {
 protected:
  void Start(bool framePace, bool loop = true) {
    source_.clock = &clock_;
    options_.pace.framePace = framePace;
    options_.pace.loop = loop;
    options_.label = "the clip";
    thread_ = std::thread([this] {
      RunCapture(source_, slot_, clock_, options_, stop_,
                 [this](const std::string& message) {
                   std::lock_guard lock(messagesMutex_);
                   messages_.push_back(message);
                 });
    });
  }
  void TearDown() override {
    stop_ = true;
    clock_.Wake();
    slot_.Shutdown();
    if (thread_.joinable()) thread_.join();
  }
  // Takes a frame, waiting up to `boundUs` of virtual time for a new one;
  // the frame number it carries, or -1 for grey.
  int64_t Take(int64_t boundUs) {
    const auto taken = slot_.Take(boundUs);
    if (taken == FrameSlot::Taken::kGrey) return -1;
    int64_t number = 0;
    std::memcpy(&number, slot_.Front(), sizeof number);
    return number;
  }
  // The same on another thread, for takes that wait on virtual time the
  // test must advance.
  std::future<int64_t> TakeLater(int64_t boundUs) {
    return std::async(std::launch::async,
                      [this, boundUs] { return Take(boundUs); });
  }
  // The result of a take that must end without the clock moving.
  static int64_t Ended(std::future<int64_t>& take) {
    EXPECT_EQ(take.wait_for(kHang), std::future_status::ready)
        << "the take waited for time that never came";
    return take.get();
  }
  // Takes until a real frame comes, as a source that is back publishes on
  // its own time; a hang is caught by the bound.
  int64_t TakeOnceBack() {
    const auto giveUp = std::chrono::steady_clock::now() + kHang;
    int64_t number = -1;
    while ((number = Take(kForeverUs)) < 0 &&
           std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(milliseconds(1));
    }
    return number;
  }
  std::vector<std::string> Messages() {
    std::lock_guard lock(messagesMutex_);
    return messages_;
  }

  ScriptedSource source_;
  FakeClock clock_;
  FrameSlot slot_{8, 2, clock_};
  CaptureOptions options_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex messagesMutex_;
  std::vector<std::string> messages_;
};

TEST_F(CaptureLoopTest, RealTimeHandsOutTheNewestFrameNotTheNextOne) {
  Start(/*framePace=*/false);
  EXPECT_EQ(Take(kForeverUs), 0);
  // Frame 1 is due in 100 ms; before that the same frame stays.
  EXPECT_EQ(clock_.AwaitSleep(), 100'000);
  clock_.Advance(50'000);
  EXPECT_EQ(clock_.AwaitSleep(), 50'000);
  EXPECT_EQ(slot_.Take(0), FrameSlot::Taken::kSame);
  // A slow caller that comes back a second later gets the frame of now,
  // not frame 1.
  clock_.Advance(950'000);
  clock_.AwaitSleep();
  EXPECT_EQ(Take(0), 10);
  EXPECT_EQ(slot_.Take(0), FrameSlot::Taken::kSame);
  EXPECT_EQ(Take(0), 10);
}

TEST_F(CaptureLoopTest, TakesGetEachFrameOnceRightWhenItArrives) {
  Start(/*framePace=*/false);
  ASSERT_EQ(Take(kForeverUs), 0);
  for (int64_t n = 1; n <= 12; ++n) {
    // The caller keeps up: it comes back before the next frame is due and
    // waits two frame intervals for it at most.
    const int64_t bound = slot_.FreshWaitUs();
    ASSERT_EQ(bound, 2 * source_.intervalUs);
    auto take = TakeLater(bound);
    ASSERT_EQ(clock_.AwaitWaiter(), bound);
    ASSERT_EQ(clock_.AwaitSleep(), source_.intervalUs);
    clock_.Advance(source_.intervalUs);
    // Frame n ends the wait at once, half the bound early.
    ASSERT_EQ(Ended(take), n) << "no frame twice, none skipped";
  }
}

TEST_F(CaptureLoopTest, StalledSourceEndsTheTakeAtItsBoundWithTheSameFrame) {
  source_.stallAtFrame = 2;
  Start(/*framePace=*/false);
  ASSERT_EQ(Take(kForeverUs), 0);
  clock_.AwaitSleep();
  clock_.Advance(source_.intervalUs);
  ASSERT_EQ(Take(kForeverUs), 1);
  // Frame 2 never comes: the take gives up after its bound, no later.
  auto take = TakeLater(slot_.FreshWaitUs());
  EXPECT_EQ(clock_.AwaitWaiter(), 2 * source_.intervalUs);
  clock_.Advance(2 * source_.intervalUs - 1);
  EXPECT_EQ(take.wait_for(milliseconds(0)), std::future_status::timeout);
  clock_.Advance(1);
  EXPECT_EQ(Ended(take), 1);
  EXPECT_EQ(slot_.Take(0), FrameSlot::Taken::kSame);
}

TEST_F(CaptureLoopTest, LostSourceEndsAWaitingTakeAtOnceWithGrey) {
  source_.intervalUs = 0;  // live
  source_.failAtFrame = 1;
  Start(/*framePace=*/true);
  ASSERT_EQ(Take(kForeverUs), 0);
  // Frame 1 fails: the waiting take ends with grey, without the clock.
  auto take = TakeLater(kLongestFreshWaitUs);
  EXPECT_EQ(Ended(take), -1);
  EXPECT_EQ(Take(kLongestFreshWaitUs), -1);
}

// A live camera paces itself: the slot learns its pace from the arrivals.
class LiveSource final : public FrameSource {
 public:
  LiveSource(PaceClock& clock, std::vector<int64_t> gapsUs)
      : clock_(clock), gapsUs_(std::move(gapsUs)) {}
  bool Open(std::string&) override { return true; }
  ReadResult Read(uint8_t* frame, std::string&) override {
    if (next_ > 0) {
      if (next_ > gapsUs_.size()) {
        clock_.WaitUntil(kForeverUs);  // no more frames
        return ReadResult::kFailed;
      }
      clock_.WaitUntil(clock_.NowUs() + gapsUs_[next_ - 1]);
    }
    std::memcpy(frame, &next_, sizeof next_);
    ++next_;
    return ReadResult::kFrame;
  }
  bool Rewind() override { return false; }
  void Close() override {}
  int64_t FrameIntervalUs() const override { return 0; }

 private:
  PaceClock& clock_;
  const std::vector<int64_t> gapsUs_;
  size_t next_ = 0;
};

TEST(CaptureLoopPace, TakeBoundIsTwoIntervalsOfALiveSourceAtMost250Ms) {
  struct Case {
    std::vector<int64_t> gapsUs;
    int64_t bound;
  };
  const Case cases[] = {
      {{100'000}, 200'000},  // 10 fps
      {{33'000}, 66'000},    // 30 fps
      {{1'000'000}, kLongestFreshWaitUs},
      // A late frame moves the bound by a quarter of its lateness.
      {{100'000, 100'000, 100'000, 180'000}, 2 * 120'000},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    FrameSlot slot(8, 2, clock);
    EXPECT_EQ(slot.FreshWaitUs(), kLongestFreshWaitUs) << "pace not known yet";
    LiveSource source(clock, c.gapsUs);
    CaptureOptions options;
    std::atomic<bool> stop{false};
    std::thread thread([&] {
      RunCapture(source, slot, clock, options, stop, [](const std::string&) {});
    });
    ASSERT_EQ(slot.Take(kForeverUs), FrameSlot::Taken::kFresh);
    for (const int64_t gap : c.gapsUs) {
      ASSERT_EQ(clock.AwaitSleep(), gap);
      clock.Advance(gap);
      ASSERT_EQ(slot.Take(kForeverUs), FrameSlot::Taken::kFresh);
    }
    EXPECT_EQ(slot.FreshWaitUs(), c.bound);
    stop = true;
    clock.Wake();
    slot.Shutdown();
    thread.join();
  }
}

TEST_F(CaptureLoopTest, FramePaceHandsOutEachFrameOnceWithoutTheClock) {
  Start(/*framePace=*/true);
  for (int64_t n = 0; n < 20; ++n) ASSERT_EQ(Take(kForeverUs), n);
}

TEST_F(CaptureLoopTest, ClipsLoopOrEndInGreyWithOneMessage) {
  source_.clipLength = 3;
  Start(/*framePace=*/true, /*loop=*/true);
  for (int64_t expected : {0, 1, 2, 0, 1, 2, 0})
    ASSERT_EQ(Take(kForeverUs), expected);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(CaptureLoopTest, ClipWithoutLoopEndsInGrey) {
  source_.clipLength = 3;
  Start(/*framePace=*/true, /*loop=*/false);
  for (int64_t expected : {0, 1, 2, -1, -1, -1}) {
    ASSERT_EQ(Take(kForeverUs), expected);
  }
  const auto messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "the clip has ended; grey frames from now on");
}

// A photo as the source: its one picture stays, read once, said once.
TEST_F(CaptureLoopTest, SinglePictureIsHeldWithOneMessage) {
  source_.clipLength = 1;
  Start(/*framePace=*/false);
  ASSERT_EQ(Take(kForeverUs), 0);
  EXPECT_EQ(clock_.AwaitSleep(), 3'600'000'000);  // holding, not retrying
  for (int i = 0; i < 3; ++i) {
    // No wait for a newer frame, and never grey.
    auto take = TakeLater(kLongestFreshWaitUs);
    EXPECT_EQ(Ended(take), 0);
    clock_.Advance(10'000'000);
    clock_.AwaitSleep();
  }
  EXPECT_EQ(source_.opens.load(), 1);
  const auto messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0],
            "the clip is a single picture, not a video: it stays the view and "
            "no movement can show in it; name a camera, a stream or a clip");
}

TEST_F(CaptureLoopTest, FailingSourceIsRetriedWithGrowingPausesAndOneMessage) {
  source_.failingOpens = 4;
  Start(/*framePace=*/false);
  // Grey at once, without waiting for a frame that is not coming.
  EXPECT_EQ(Take(0), -1);
  EXPECT_EQ(Take(kForeverUs), -1);
  EXPECT_EQ(slot_.FrontReason(), "cannot open the clip: nobody there");
  int64_t pause = kFirstRetryUs;
  for (int attempt = 1; attempt <= 4; ++attempt) {
    ASSERT_EQ(clock_.AwaitSleep(), pause) << "attempt " << attempt;
    EXPECT_EQ(source_.opens.load(), attempt);
    EXPECT_EQ(Take(0), -1);
    clock_.Advance(pause);
    pause *= 2;
  }
  clock_.AwaitSleep();
  EXPECT_EQ(source_.opens.load(), 5);
  EXPECT_EQ(Take(0), 0);
  const auto messages = Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0],
            "cannot open the clip: nobody there; grey frames until it is back");
  EXPECT_EQ(messages[1], "the clip is back");
}

TEST_F(CaptureLoopTest, LostLiveSourceComesBack) {
  source_.intervalUs = 0;  // live: paces itself
  source_.failAtFrame = 3;
  Start(/*framePace=*/true);
  for (int64_t expected : {0, 1, 2}) ASSERT_EQ(Take(kForeverUs), expected);
  EXPECT_EQ(Take(kForeverUs), -1);
  EXPECT_EQ(slot_.FrontReason(), "lost the clip: unplugged");
  EXPECT_EQ(clock_.AwaitSleep(), kFirstRetryUs);
  clock_.Advance(kFirstRetryUs);
  EXPECT_EQ(TakeOnceBack(), 0);
  EXPECT_EQ(slot_.FrontReason(), "");
  EXPECT_EQ(Take(kForeverUs), 1);
  const auto messages = Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0],
            "lost the clip: unplugged; grey frames until it is back");
  EXPECT_EQ(messages[1], "the clip is back");
}

TEST_F(CaptureLoopTest, ClipWithoutPicturesIsAFailureNotABusyLoop) {
  source_.clipLength = 0;
  Start(/*framePace=*/false);
  EXPECT_EQ(clock_.AwaitSleep(), kFirstRetryUs);
  EXPECT_EQ(source_.opens.load(), 1);
  EXPECT_EQ(Take(0), -1);
  clock_.Advance(kFirstRetryUs);
  EXPECT_EQ(clock_.AwaitSleep(), 2 * kFirstRetryUs);
  EXPECT_EQ(source_.opens.load(), 2);
  EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(CaptureLoopTest, RetryPausesStopGrowingAtTheLongest) {
  source_.failingOpens = 100;
  Start(/*framePace=*/false);
  int64_t pause = 0;
  for (int attempt = 0; attempt < 8; ++attempt) {
    pause = clock_.AwaitSleep();
    clock_.Advance(pause);
  }
  EXPECT_EQ(pause, kLongestRetryUs);
}

}  // namespace
}  // namespace lensmod
