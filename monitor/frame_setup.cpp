// The frame buffer, the short memory of recent frames and the clip
// writer, made once the settings are known.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>

#include "monitor/monitor.h"
#include "publish/clip_encoder.h"

namespace oculix {

// Sizes the run's frame memory from the settings, then sets up what feeds on frames. Only the
// frame buffer decides the result: without it PrepareFrames returns false, while clips or a live
// view that cannot be had are told to the operator and the run continues. The buffer is filled
// before PrepareLiveView, which gives up when it finds it empty.
bool Monitor::PrepareFrames() {
  const uint64_t bytes =
      uint64_t{settings_.captureWidth} * settings_.captureHeight * 3u;
  state_.absoluteThreshold =
      AbsoluteThreshold(settings_.captureWidth, settings_.captureHeight,
                        settings_.movementThreshold);
  // Three bytes a pixel: 640x480 needs 921,600 bytes. A size beyond 32 bits is refused before any
  // allocation is tried.
  if (bytes > std::numeric_limits<uint32_t>::max()) return false;
  try {
    state_.frameBuffer.assign(static_cast<size_t>(bytes), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  PrepareClips();
  PrepareLiveView();
  return true;
}

void Monitor::PrepareClips() {
  // The clip writer was given the memory's recent frames, so it goes first when this is called
  // again.
  clips_.reset();
  memory_.reset();
  if (!ClipEncoder::BuiltIn()) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "oculix: this build has no video encoder; the alarm record "
                 "keeps pictures only, without clips\n");
    return;
  }
  try {
    memory_ = std::make_unique<FrameMemory>(
        platform_.Calls(), settings_.captureWidth, settings_.captureHeight);
  } catch (const std::bad_alloc&) {
    report_.Once("clip memory",
                 "no memory for the frames before an alarm; the alarm record "
                 "keeps pictures only, without clips");
    return;
  }
  if (const Status& started = memory_->started(); !started) {
    report_.Once("clip memory",
                 "cannot start the worker that keeps the frames before an "
                 "alarm (" +
                     started.reason() +
                     "); the alarm record keeps pictures only, without clips");
    // Leaves memory() and clips() both null, the same state as in a build without an encoder.
    memory_.reset();
    return;
  }
  clips_ = std::make_unique<AlarmClips>(
      record_.folder(), memory_->recent(), settings_.captureWidth,
      settings_.captureHeight, [this](const Status& outcome) {
        // Runs on the clip writer's worker thread, hence a report of its own instead of report_.
        clipReport_.Outcome("clip", outcome, "cannot keep the alarm clip",
                            "the alarm record keeps its picture; free space "
                            "or make Porthaven/public_html/alarms writable");
      });
  clips_->SetCopier([this](const std::string& path, const ClipLimits& limits) {
    return CopyClip(path, limits);
  });
}

}  // namespace oculix
