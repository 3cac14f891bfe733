#include "lensmod/common/capture_loop.h"

#include <algorithm>

namespace lensmod {
namespace {

class Capture {
 public:
  Capture(FrameSource& source, FrameSlot& slot, PaceClock& clock,
          const CaptureOptions& options, const std::atomic<bool>& stop,
          const MessageSink& say)
      : source_(source),
        slot_(slot),
        clock_(clock),
        options_(options),
        stop_(stop),
        say_(say) {}

  void Run() {
    while (!stop_.load()) {
      std::string error;
      if (!source_.Open(error)) {
        Fail("cannot open " + options_.label + ": " + error);
        continue;
      }
      Stream();
    }
    source_.Close();
  }

 private:
  // Reads frames until the source fails or ends for good.
  void Stream() {
    const int64_t interval = source_.FrameIntervalUs();
    const bool paced = interval > 0 && !options_.pace.framePace;
    slot_.SetFrameInterval(interval);
    int64_t start = clock_.NowUs();
    int64_t index = 0;  // frame `index` is due at start + index * interval
    int delivered = 0;  // since the last (re)start of the clip, up to 2
    while (!stop_.load()) {
      std::string error;
      size_t pictureBytes = 0;
      const ReadResult result =
          source_.ReadPicture(slot_.Back(), slot_.bytes(), pictureBytes, error);
      if (stop_.load()) return;
      if (result == ReadResult::kFailed) {
        Fail("lost " + options_.label + ": " + error);
        return;
      }
      if (result == ReadResult::kEnd) {
        if (delivered == 0) {
          Fail("no picture in " + options_.label);
          return;
        }
        if (delivered == 1) {
          HoldStill();
          return;
        }
        if (!options_.pace.loop) {
          Ended();
          return;
        }
        delivered = 0;
        if (!source_.Rewind() && !source_.Open(error)) {
          Fail("cannot open " + options_.label + " again: " + error);
          return;
        }
        continue;
      }
      delivered = std::min(delivered + 1, 2);
      if (paced) {
        const int64_t now = clock_.NowUs();
        int64_t due = start + index * interval;
        if (now - due > kCatchUpLimitUs) {
          start = now;
          index = 0;
          due = now;
        } else if (now >= due + interval) {
          // A newer frame is already due: this one is never shown.
          ++index;
          continue;
        }
        clock_.WaitUntil(due);
        if (stop_.load()) return;
        ++index;
      }
      slot_.SetBackJpeg(source_.OwnJpeg());
      slot_.Publish(pictureBytes);
      retryUs_ = kFirstRetryUs;
      if (outage_) {
        say_(options_.label + " is back");
        outage_ = false;
      }
      if (options_.pace.framePace && !slot_.WaitTaken()) return;
    }
  }

  // Grey frames from now on, one message per outage, then a pause that
  // grows with every failure in a row.
  void Fail(const std::string& message) {
    source_.Close();
    if (stop_.load()) return;
    if (!outage_) {
      say_(message + "; grey frames until it is back");
      outage_ = true;
    }
    slot_.PublishLost(message);
    clock_.WaitUntil(clock_.NowUs() + retryUs_);
    retryUs_ = std::min(retryUs_ * 2, kLongestRetryUs);
  }

  // A clip that does not loop is over for good.
  void Ended() {
    source_.Close();
    say_(options_.label + " has ended; grey frames from now on");
    slot_.PublishLost(options_.label + " has ended");
    WaitForStop();
  }

  // A single picture, not a video: it stays the view rather than being
  // read again and again (or, from a camera, lost and found every retry).
  void HoldStill() {
    source_.Close();
    say_(options_.label +
         " is a single picture, not a video: it stays the view and no "
         "movement can show in it; name a camera, a stream or a clip");
    slot_.Hold();
    WaitForStop();
  }

  void WaitForStop() {
    while (!stop_.load()) clock_.WaitUntil(clock_.NowUs() + 3'600'000'000);
  }

  FrameSource& source_;
  FrameSlot& slot_;
  PaceClock& clock_;
  const CaptureOptions& options_;
  const std::atomic<bool>& stop_;
  const MessageSink& say_;
  bool outage_ = false;
  int64_t retryUs_ = kFirstRetryUs;
};

}  // namespace

void RunCapture(FrameSource& source, FrameSlot& slot, PaceClock& clock,
                const CaptureOptions& options, const std::atomic<bool>& stop,
                const MessageSink& say) {
  Capture(source, slot, clock, options, stop, say).Run();
}

}  // namespace lensmod
