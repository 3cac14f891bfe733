#include "lensmod/common/capture_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace lensmod {
namespace {

using std::chrono::milliseconds;
constexpr milliseconds kHang{60'000};

// Virtual time: waits of the capture thread end when the test advances the
// clock past them.
class FakeClock final : public PaceClock {
 public:
  int64_t NowUs() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void WaitUntil(int64_t dueUs) override {
    std::unique_lock lock(mutex_);
    sleepingUntil_ = dueUs;
    changed_.notify_all();
    changed_.wait(lock, [&] { return woken_ || now_ >= dueUs; });
    sleepingUntil_ = -1;
  }
  void Wake() override {
    std::lock_guard lock(mutex_);
    woken_ = true;
    changed_.notify_all();
  }
  void Advance(int64_t us) {
    std::lock_guard lock(mutex_);
    now_ += us;
    changed_.notify_all();
  }
  // Waits for the capture thread to sleep towards a time still to come;
  // returns how far off that time is.
  int64_t AwaitSleep() {
    std::unique_lock lock(mutex_);
    const bool asleep =
        changed_.wait_for(lock, kHang, [&] { return sleepingUntil_ > now_; });
    EXPECT_TRUE(asleep) << "the capture thread never went to sleep";
    return sleepingUntil_ - now_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t now_ = 1'000'000;
  int64_t sleepingUntil_ = -1;
  bool woken_ = false;
};

// A scripted source: frame n carries n in its first bytes.
class ScriptedSource final : public FrameSource {
 public:
  int64_t intervalUs = 100'000;
  int clipLength = -1;   // frames before the end; -1 for endless
  int failingOpens = 0;  // opens that fail before one succeeds
  int failAtFrame = -1;  // a read that fails once, for a live source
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
  // Takes a frame; the frame number it carries, or -1 for grey.
  int64_t Take(bool waitForFresh) {
    const auto taken = slot_.Take(waitForFresh, kHang);
    if (taken == FrameSlot::Taken::kGrey) return -1;
    int64_t number = 0;
    std::memcpy(&number, slot_.Front(), sizeof number);
    return number;
  }
  // Takes until a real frame comes, as a source that is back publishes on
  // its own time; a hang is caught by the bound.
  int64_t TakeOnceBack() {
    const auto giveUp = std::chrono::steady_clock::now() + kHang;
    int64_t number = -1;
    while ((number = Take(true)) < 0 &&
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
  FrameSlot slot_{8, 2};
  FakeClock clock_;
  CaptureOptions options_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex messagesMutex_;
  std::vector<std::string> messages_;
};

TEST_F(CaptureLoopTest, RealTimeHandsOutTheNewestFrameNotTheNextOne) {
  Start(/*framePace=*/false);
  EXPECT_EQ(Take(false), 0);
  // Frame 1 is due in 100 ms; before that the same frame stays.
  EXPECT_EQ(clock_.AwaitSleep(), 100'000);
  clock_.Advance(50'000);
  EXPECT_EQ(clock_.AwaitSleep(), 50'000);
  EXPECT_EQ(slot_.Take(false, kHang), FrameSlot::Taken::kSame);
  // A slow caller that comes back a second later gets the frame of now,
  // not frame 1.
  clock_.Advance(950'000);
  clock_.AwaitSleep();
  EXPECT_EQ(Take(false), 10);
  EXPECT_EQ(slot_.Take(false, kHang), FrameSlot::Taken::kSame);
  EXPECT_EQ(Take(false), 10);
}

TEST_F(CaptureLoopTest, FramePaceHandsOutEachFrameOnceWithoutTheClock) {
  Start(/*framePace=*/true);
  for (int64_t n = 0; n < 20; ++n) ASSERT_EQ(Take(true), n);
}

TEST_F(CaptureLoopTest, ClipsLoopOrEndInGreyWithOneMessage) {
  source_.clipLength = 3;
  Start(/*framePace=*/true, /*loop=*/true);
  for (int64_t expected : {0, 1, 2, 0, 1, 2, 0})
    ASSERT_EQ(Take(true), expected);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(CaptureLoopTest, ClipWithoutLoopEndsInGrey) {
  source_.clipLength = 3;
  Start(/*framePace=*/true, /*loop=*/false);
  for (int64_t expected : {0, 1, 2, -1, -1, -1}) {
    ASSERT_EQ(Take(true), expected);
  }
  const auto messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "the clip has ended; grey frames from now on");
}

TEST_F(CaptureLoopTest, FailingSourceIsRetriedWithGrowingPausesAndOneMessage) {
  source_.failingOpens = 4;
  Start(/*framePace=*/false);
  // Grey at once, without waiting for a frame that is not coming.
  EXPECT_EQ(Take(false), -1);
  EXPECT_EQ(Take(true), -1);
  int64_t pause = kFirstRetryUs;
  for (int attempt = 1; attempt <= 4; ++attempt) {
    ASSERT_EQ(clock_.AwaitSleep(), pause) << "attempt " << attempt;
    EXPECT_EQ(source_.opens.load(), attempt);
    EXPECT_EQ(Take(false), -1);
    clock_.Advance(pause);
    pause *= 2;
  }
  clock_.AwaitSleep();
  EXPECT_EQ(source_.opens.load(), 5);
  EXPECT_EQ(Take(false), 0);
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
  for (int64_t expected : {0, 1, 2}) ASSERT_EQ(Take(true), expected);
  EXPECT_EQ(Take(true), -1);
  EXPECT_EQ(clock_.AwaitSleep(), kFirstRetryUs);
  clock_.Advance(kFirstRetryUs);
  EXPECT_EQ(TakeOnceBack(), 0);
  EXPECT_EQ(Take(true), 1);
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
  EXPECT_EQ(Take(false), -1);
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
