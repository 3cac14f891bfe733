// AlarmClips: a clip of every alarm, from a few seconds before it until a
// while after its last movement, written beside the alarm's picture with
// the same name stem.
//
// The alarm response must not wait for an encoder: AlarmSeen and
// MovementSeen only note the moment, and a worker thread of low priority
// takes the frames from the short memory (RecentFrames), encodes them,
// writes the clip under a temporary name, renames it once complete (a clip
// still being written is never listed) and tidies the record. A worker
// that falls behind loses frames from the memory: a busy machine gives a
// clip with fewer frames, never a monitor that waits.
//
// One clip at a time: an alarm while a clip is being finished waits in a
// single slot; later alarms meanwhile extend that one rather than queue.
//
// A camera that sends H.264 or H.265 can copy its own video into the clip
// (SetCopier): then no frame is encoded; the camera module writes the
// clip, named like an encoded one but always MP4, and is told of every
// movement that extends it.
//
// Thread safety: AlarmSeen, MovementSeen and Flush from one thread (the
// monitor's); the outcome handler runs on the worker thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"
#include "publish/alarm_folder.h"
#include "publish/recent_frames.h"
#include "publish/slot_worker.h"

namespace oculix {

// A clip copied from the camera's own H.264 or H.265 video is always MP4.
inline constexpr const char* kCopiedClipSuffix = ".mp4";

struct ClipLimits {
  uint32_t beforeMs = 5000;     // of the calm before the alarm
  uint32_t afterMs = 10000;     // after the alarm's last movement
  uint32_t longestMs = 120000;  // of the whole clip
};

class AlarmClips final {
 public:
  // Called after each clip with the outcome of writing it and the page.
  using OutcomeHandler = std::function<void(const Status&)>;

  // Frames come from `memory`, clips go to `folder`, both of which must
  // outlive this object; clips are `width` x `height`.
  AlarmClips(AlarmFolder& folder, RecentFrames& memory, uint32_t width,
             uint32_t height, OutcomeHandler onOutcome, ClipLimits limits = {});
  // Finishes the clip being written with the frames already in the memory,
  // then ends the worker.
  ~AlarmClips();
  AlarmClips(const AlarmClips&) = delete;
  AlarmClips& operator=(const AlarmClips&) = delete;

  // An alarm response at `tickMs`: starts a clip named `stem` (the alarm
  // picture's) unless one is under way, which then lasts longer. Returns
  // the absolute path of the clip that holds this alarm; it appears (by a
  // rename) once the alarm has ended, or never when it cannot be written.
  // Empty when clips cannot be written at all.
  std::string AlarmSeen(const std::string& stem, uint32_t tickMs);
  // Movement at `tickMs` outside an alarm response (a hold-off): a clip
  // under way lasts longer; none is started.
  void MovementSeen(uint32_t tickMs);

  // False once clips proved impossible (no encoder): the memory need not
  // be filled any more.
  bool available() const;

  // Copies the clip at the absolute `path` from the camera's own video,
  // `limits` before and after, or extends the copy under way at `path`;
  // false when it cannot (the clip is then encoded).
  using Copier =
      std::function<bool(const std::string& path, const ClipLimits& limits)>;
  // Set before the first alarm.
  void SetCopier(Copier copier);

  // Waits until no clip is under way or due. The clip under way ends only
  // when the memory holds a frame past its end (or at destruction).
  void Flush();

 private:
  struct Clip {
    std::string stem;
    std::string path;  // absolute, of the final file
    uint32_t alarmTickMs = 0;
    uint32_t lastMovementMs = 0;
    bool closing = false;  // past its end: takes no more movement
  };

  void Run(Clip& clip);
  Status Write(Clip& clip);
  // The path of the clip under way or due that takes an alarm or movement
  // at `tickMs`, extended to it; none when a new clip must start.
  std::optional<std::string> Extend(uint32_t tickMs);
  // True when the frame at `tickMs` lies past the end of the running
  // `clip`, whose first frame came at `firstMs`; from then on the clip
  // takes no movement.
  bool PastEnd(Clip& clip, uint32_t tickMs, uint32_t firstMs);
  // The copied clip under way that movement at `tickMs` extends, if any
  // (with mutex_ held).
  bool CopyGoesOn(uint32_t tickMs) const;

  AlarmFolder& folder_;
  RecentFrames& memory_;
  const uint32_t width_;
  const uint32_t height_;
  const OutcomeHandler onOutcome_;
  const ClipLimits limits_;

  // Worker thread only.
  std::vector<uint8_t> jpeg_;

  // Taken before the worker's lock, never after it.
  mutable std::mutex mutex_;
  bool unavailable_ = false;  // guarded by mutex_
  Copier copier_;             // guarded by mutex_
  std::string copyPath_;      // guarded by mutex_: empty when none
  uint32_t copyStartMs_ = 0;  // guarded by mutex_
  uint32_t copyLastMs_ = 0;   // guarded by mutex_: its last movement

  // A clip may wait while the last one is being finished.
  SlotWorker<Clip> worker_;  // last: starts once the rest is ready
};

}  // namespace oculix
