#include "publish/alarm_clips.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/thread_priority.h"
#include "platform/ticks.h"
#include "publish/alarm_time.h"
#include "publish/clip_encoder.h"
#include "publish/staged_file.h"

namespace oculix {
namespace {

namespace fs = std::filesystem;

// Room a clip needs for its next frame, with a wide margin: a clip takes
// at most 1 Mbit/s, its index a few kB.
constexpr uint64_t kClipRoomBytes = 4ull * 1024 * 1024;

bool After(uint32_t tick, uint32_t limit) {
  return TickOffset(tick, limit) > 0;
}

}  // namespace

AlarmClips::AlarmClips(AlarmFolder& folder, RecentFrames& memory,
                       uint32_t width, uint32_t height,
                       OutcomeHandler onOutcome, ClipLimits limits)
    : folder_(folder),
      memory_(memory),
      width_(width),
      height_(height),
      onOutcome_(std::move(onOutcome)),
      limits_(limits),
      jpeg_(memory.limits().frameBytes + kClipJpegPadding),
      worker_(
          folder.calls(), [this](Clip& clip) { Run(clip); }, Clip{},
          {.atStart = LowerThreadPriority,
           // A clip waiting for its next frame ends with what it has.
           .atStopping = [this] { memory_.Interrupt(); }},
          Clip{}) {}

AlarmClips::~AlarmClips() = default;

void AlarmClips::SetCopier(Copier copier) {
  std::lock_guard<std::mutex> lock(mutex_);
  copier_ = std::move(copier);
}

bool AlarmClips::CopyGoesOn(uint32_t tickMs) const {
  return !copyPath_.empty() && !After(tickMs, copyLastMs_ + limits_.afterMs) &&
         !After(tickMs, copyStartMs_ + limits_.longestMs);
}

std::optional<std::string> AlarmClips::Extend(uint32_t tickMs) {
  return worker_.Locked(
      [tickMs](Clip* running, Clip* pending) -> std::optional<std::string> {
        if (running && !running->closing) {
          running->lastMovementMs = tickMs;
          return running->path;
        }
        if (pending) {
          pending->lastMovementMs = tickMs;
          return pending->path;
        }
        return std::nullopt;
      });
}

std::string AlarmClips::AlarmSeen(const std::string& stem, uint32_t tickMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (copier_) {
    if (CopyGoesOn(tickMs) && copier_(copyPath_, limits_)) {
      copyLastMs_ = tickMs;
      return copyPath_;
    }
    copyPath_.clear();
    // An encoded clip under way takes the alarm, as below.
    const bool encoding = worker_.Locked([](Clip* running, Clip* pending) {
      return (running && !running->closing) || pending;
    });
    if (!encoding) {
      std::error_code error;
      const fs::path path =
          fs::path(folder_.path()) / (stem + kCopiedClipSuffix);
      const fs::path absolute = fs::absolute(path, error);
      const std::string clipPath = (error ? path : absolute).string();
      folder_.MakeFolder();
      // The camera module writes what it copies: only with room to spare.
      if (folder_.RoomFor(kClipRoomBytes) && copier_(clipPath, limits_)) {
        copyPath_ = clipPath;
        copyStartMs_ = copyLastMs_ = tickMs;
        return clipPath;
      }
    }
  }
  if (unavailable_) return {};
  if (std::optional<std::string> path = Extend(tickMs)) return *path;
  std::error_code error;
  const fs::path path = fs::path(folder_.path()) / (stem + kAlarmClipSuffix);
  const fs::path absolute = fs::absolute(path, error);
  std::string clipPath = (error ? path : absolute).string();
  // Only this thread offers, and Extend found no clip waiting: the slot
  // beside the running clip is free.
  const bool offered = worker_.Offer([&](Clip& clip) {
    clip = {stem, clipPath, tickMs, tickMs, false};
  });
  // Only a worker whose thread never started refuses here: no clip is
  // promised that will never be written.
  if (!offered) {
    if (!worker_.started() && onOutcome_) {
      onOutcome_(worker_.started().Within("cannot write " + clipPath));
    }
    return {};
  }
  return clipPath;
}

void AlarmClips::MovementSeen(uint32_t tickMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (CopyGoesOn(tickMs) && copier_(copyPath_, limits_)) {
    copyLastMs_ = tickMs;
  }
  worker_.Locked([tickMs](Clip* running, Clip* pending) {
    if (running && !running->closing) running->lastMovementMs = tickMs;
    if (pending) pending->lastMovementMs = tickMs;
  });
}

bool AlarmClips::available() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !unavailable_;
}

void AlarmClips::Flush() { worker_.Flush(); }

void AlarmClips::Run(Clip& clip) {
  const Status outcome = Write(clip);
  if (onOutcome_) onOutcome_(outcome);
}

bool AlarmClips::PastEnd(Clip& clip, uint32_t tickMs, uint32_t firstMs) {
  return worker_.Locked([&](Clip*, Clip*) {
    const bool past = After(tickMs, clip.lastMovementMs + limits_.afterMs) ||
                      After(tickMs, firstMs + limits_.longestMs);
    if (past) clip.closing = true;
    return past;
  });
}

Status AlarmClips::Write(Clip& clip) {
  if (const Status loaded = ClipEncoder::Load(); !loaded) {
    std::lock_guard<std::mutex> lock(mutex_);
    unavailable_ = true;
    return loaded;
  }
  // Opened at the first frame: a run that stops before one comes leaves
  // no file.
  std::unique_ptr<StagedFile> file;
  ClipEncoder encoder;
  const uint32_t fromMs = clip.alarmTickMs - limits_.beforeMs;
  uint64_t last = 0;
  uint32_t firstMs = 0;
  for (;;) {
    RecentFrames::Frame frame;
    if (!memory_.CopyNext(last, fromMs, jpeg_, frame)) {
      if (worker_.stopping()) {
        worker_.Locked([&](Clip*, Clip*) { clip.closing = true; });
        break;  // the end of the run: the clip keeps what it has
      }
      memory_.WaitFor(last);
      continue;
    }
    last = frame.sequence;
    // Stopped before the last free space, which the live page needs; the
    // clip so far is dropped with its temporary file.
    if (const Status room = folder_.RoomFor(kClipRoomBytes); !room) {
      return room.Within("cannot write " + clip.path);
    }
    if (!file) {
      firstMs = frame.tickMs;
      folder_.MakeFolder();
      // Read too: the encoder moves the frames along to put the index
      // first.
      file = std::make_unique<StagedFile>(folder_.calls(), clip.path, "w+b");
      if (file->stream() == nullptr) return file->Failure();
      if (const Status opened = encoder.Open(file->stream(), width_, height_);
          !opened) {
        return opened.Within("cannot write " + clip.path);
      }
    }
    if (PastEnd(clip, frame.tickMs, firstMs)) break;
    jpeg_.resize(frame.size + kClipJpegPadding);
    std::fill(jpeg_.begin() + static_cast<ptrdiff_t>(frame.size), jpeg_.end(),
              0);
    // A frame that cannot be decoded is left out; the clip goes on. One
    // that cannot be written ends it, as Written says next.
    IgnoreStatus(encoder.AddJpeg(jpeg_.data(), frame.size,
                                 TickOffset(frame.tickMs, firstMs)),
                 "an undecodable frame is only left out of the clip");
    if (const Status written = encoder.Written(); !written) {
      return written.Within("cannot write " + clip.path);
    }
  }
  if (!file) return Status::Ok();  // stopped before the first frame
  if (encoder.frames() == 0) {
    return Status::Failure("cannot write " + clip.path +
                           ": none of its frames could be decoded");
  }
  if (const Status finished = encoder.Finish(); !finished) {
    return finished.Within("cannot write " + clip.path);
  }
  if (!file->Commit()) return file->Failure();
  return folder_.Tidy();
}

}  // namespace oculix
