#include "lensmod/common/camera.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "contract/frame_limits.h"
#include "lensmod/common/capture_loop.h"
#include "lensmod/common/clip_recorder.h"
#include "lensmod/common/frame_slot.h"
#include "lensmod/common/jpeg_decoder.h"
#include "lensmod/common/pace_clock.h"
#include "lensmod/common/source.h"
#include "lensmod/common/source_choice.h"

namespace lensmod {

struct Camera::Running {
  Running(int width, int height) : slot(width, height, clock) {}
  SteadyPaceClock clock;
  FrameSlot slot;
  // Decodes a taken picture into the caller's frame, on the caller's thread.
  JpegDecoder decoder;
  bool handedOut = false;  // a frame was handed out since the start
  bool real = false;       // the frame handed out last is a picture
  std::string reason;      // why it is grey
  std::atomic<bool> stop{false};
  CaptureOptions options;
  // Made before the source, which may hand it packets; ends after it.
  std::unique_ptr<ClipRecorder> recorder;
  std::unique_ptr<FrameSource> source;
  std::thread thread;
};

namespace {

void SayOnStandardError(const std::string& message) {
  std::fprintf(stderr, "Lensmod: %s\n", message.c_str());
  std::fflush(stderr);
}

}  // namespace

Camera::Camera() = default;

Camera::~Camera() { Stop(); }

bool Camera::SetResolution(int width, int height) {
  if (!oculix::FrameSizeAllowed(width, height)) {
    std::lock_guard lock(mutex_);
    if (!sizeRefused_) {
      std::fprintf(stderr,
                   "Lensmod: cannot deliver frames of %dx%d; no frames until "
                   "a size of at most %d pixels a side and %lld pixels in all "
                   "is asked for\n",
                   width, height, static_cast<int>(oculix::kMaxFrameSide),
                   static_cast<long long>(oculix::kMaxFramePixels));
      std::fflush(stderr);
    }
    sizeRefused_ = true;
    return false;
  }
  std::lock_guard lock(mutex_);
  sizeRefused_ = false;
  if (width == width_ && height == height_) return true;
  width_ = width;
  height_ = height;
  if (running_) {
    StopLocked();
    StartLocked();
  }
  return true;
}

bool Camera::SetDevice(int device) {
  if (device < 0) return false;
  std::lock_guard lock(mutex_);
  device_ = device;
  return true;
}

bool Camera::Start() {
  std::lock_guard lock(mutex_);
  return StartLocked();
}

bool Camera::StartLocked() {
  if (running_) return true;
  auto running = std::make_unique<Running>(width_, height_);
  SourceChoice choice = ChooseSource(std::getenv("LENSMOD_SOURCE"), device_);
  if (choice.kind == SourceChoice::Kind::kDemo) {
    choice.demoPeriodUs = ChooseDemoPeriod(
        std::getenv("LENSMOD_DEMO_WALKS_EVERY"), SayOnStandardError);
  }
  running->options.label = choice.label;
  running->options.pace =
      ChoosePace(std::getenv("LENSMOD_PACE"), std::getenv("LENSMOD_LOOP"));
  // Clips are copied from a stream: the one LENSMOD_RECORD names, or the
  // camera's own when it is one.
  const char* record = std::getenv("LENSMOD_RECORD");
  if (record != nullptr && *record == '\0') record = nullptr;
  if (record != nullptr || choice.kind == SourceChoice::Kind::kUrl) {
    running->recorder = MakeClipRecorder(record, SayOnStandardError);
  }
  PacketSink* sink =
      running->recorder ? running->recorder->SourceSink() : nullptr;
  running->source = MakeSource(choice, width_, height_, running->stop, sink);
  if (!running->source) return false;
  Running* r = running.get();
  r->thread = std::thread([r] {
    RunCapture(*r->source, r->slot, r->clock, r->options, r->stop,
               SayOnStandardError);
  });
  running_ = std::move(running);
  return true;
}

void Camera::Stop() {
  std::lock_guard lock(mutex_);
  StopLocked();
}

void Camera::StopLocked() {
  // The capture thread never takes the camera's lock, so joining it under
  // the lock is safe.
  std::unique_ptr<Running> running = std::move(running_);
  if (!running) return;
  running->stop = true;
  running->clock.Wake();
  running->slot.Shutdown();
  running->thread.join();
}

bool Camera::Snap() {
  std::lock_guard lock(mutex_);
  if (!running_) return false;
  Running& r = *running_;
  FrameSlot& slot = r.slot;
  int64_t bound =
      r.options.pace.framePace ? kFramePaceWaitUs : slot.FreshWaitUs();
  // The first frames are what oculix calibrates on: a source that is not
  // up yet (a camera still booting) gets a few seconds first.
  const bool first = !r.handedOut;
  if (first) bound = std::max(bound, kFirstFrameWaitUs);
  const auto taken = slot.Take(bound, /*waitWhileLost=*/first);
  r.handedOut = true;
  r.real = taken != FrameSlot::Taken::kGrey;
  if (!r.real) {
    // No reason yet: the source has neither given a picture nor failed.
    r.reason = slot.FrontReason().empty()
                   ? "waiting for the first picture from " + r.options.label
                   : slot.FrontReason();
  }
  if (first && !r.real) {
    SayOnStandardError("still no picture from " + r.options.label + " after " +
                       std::to_string(kFirstFrameWaitUs / 1'000'000) +
                       " seconds; grey frames until it answers");
  }
  return r.real;
}

bool Camera::SourceState(std::string& reason) {
  std::lock_guard lock(mutex_);
  if (sizeRefused_) {
    reason = "no frames: the frame size asked for is refused";
    return false;
  }
  if (!running_) {
    reason = "the camera is not started";
    return false;
  }
  if (!running_->handedOut) {
    reason = "no picture taken yet from " + running_->options.label;
    return false;
  }
  if (running_->real) return true;
  reason = running_->reason;
  return false;
}

bool Camera::CopyFrame(uint8_t* frame) {
  if (frame == nullptr) return false;
  std::lock_guard lock(mutex_);
  if (sizeRefused_) return false;
  if (!running_) {
    std::memset(frame, kGreyLevel, size_t(width_) * size_t(height_) * 3);
    return false;
  }
  FrameSlot& slot = running_->slot;
  const size_t pictureBytes = slot.FrontPictureBytes();
  if (pictureBytes == 0) {
    std::memcpy(frame, slot.Front(), slot.bytes());
    return true;
  }
  // The picture was checked when it arrived; should its data still fail,
  // the frame is grey, as for a lost source, and the state says why.
  Running& r = *running_;
  if (r.decoder.Decode(slot.Front(), pictureBytes, frame, slot.width(),
                       slot.height()) != JpegDecoder::Result::kDecoded) {
    std::memset(frame, kGreyLevel, slot.bytes());
    r.real = false;
    r.reason = r.options.label + " sends JPEGs that cannot be decoded (" +
               r.decoder.LastError() + ")";
    return false;
  }
  return true;
}

bool Camera::RecordClip(const std::string& path, int64_t beforeMs,
                        int64_t afterMs, int64_t longestMs) {
  std::lock_guard lock(mutex_);
  if (!running_ || !running_->recorder) return false;
  return running_->recorder->Record(path, beforeMs, afterMs, longestMs);
}

bool Camera::CanRecordClip() {
  std::lock_guard lock(mutex_);
  return running_ && running_->recorder && running_->recorder->Ready();
}

int32_t Camera::CopyJpeg(uint8_t* out, int32_t capacity) {
  std::lock_guard lock(mutex_);
  if (!running_ || sizeRefused_) return 0;
  const std::span<const uint8_t> jpeg = running_->slot.FrontJpeg();
  // Kept JPEGs are never larger than a raw frame, which fits in 32 bits.
  const auto size = static_cast<int32_t>(jpeg.size());
  if (size == 0) return 0;
  if (out == nullptr || capacity < size) return -size;
  std::memcpy(out, jpeg.data(), jpeg.size());
  return size;
}

}  // namespace lensmod
