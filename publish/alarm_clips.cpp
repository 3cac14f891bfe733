#include "publish/alarm_clips.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/thread_priority.h"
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
  return static_cast<int32_t>(tick - limit) > 0;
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
      worker_(&AlarmClips::Work, this) {}

AlarmClips::~AlarmClips() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  memory_.Interrupt();
  worker_.join();
}

void AlarmClips::SetCopier(Copier copier) {
  std::lock_guard<std::mutex> lock(mutex_);
  copier_ = std::move(copier);
}

bool AlarmClips::CopyGoesOn(uint32_t tickMs) const {
  return !copyPath_.empty() && !After(tickMs, copyLastMs_ + limits_.afterMs) &&
         !After(tickMs, copyStartMs_ + limits_.longestMs);
}

std::string AlarmClips::AlarmSeen(const std::string& stem, uint32_t tickMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (copier_) {
    if (CopyGoesOn(tickMs) && copier_(copyPath_, limits_)) {
      copyLastMs_ = tickMs;
      return copyPath_;
    }
    copyPath_.clear();
    // An encoded clip under way takes the alarm, as below.
    if (!(isWriting_ && !closing_) && !hasPending_) {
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
  if (isWriting_ && !closing_) {
    writing_.lastMovementMs = tickMs;
    return writing_.path;
  }
  if (hasPending_) {
    pending_.lastMovementMs = tickMs;
    return pending_.path;
  }
  std::error_code error;
  const fs::path path = fs::path(folder_.path()) / (stem + kAlarmClipSuffix);
  const fs::path absolute = fs::absolute(path, error);
  std::string clipPath = (error ? path : absolute).string();
  pending_ = {stem, clipPath, tickMs, tickMs};
  hasPending_ = true;
  lock.unlock();
  changed_.notify_all();
  return clipPath;
}

void AlarmClips::MovementSeen(uint32_t tickMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (CopyGoesOn(tickMs) && copier_(copyPath_, limits_)) {
    copyLastMs_ = tickMs;
  }
  if (isWriting_ && !closing_) writing_.lastMovementMs = tickMs;
  if (hasPending_) pending_.lastMovementMs = tickMs;
}

bool AlarmClips::available() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !unavailable_;
}

void AlarmClips::Flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !hasPending_ && !isWriting_; });
}

void AlarmClips::Work() {
  LowerThreadPriority();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return hasPending_ || stopping_; });
    if (!hasPending_) return;
    writing_ = std::move(pending_);
    hasPending_ = false;
    isWriting_ = true;
    closing_ = false;
    const Clip clip = writing_;
    lock.unlock();

    const Status outcome = Write(clip);
    if (onOutcome_) onOutcome_(outcome);

    lock.lock();
    isWriting_ = false;
    changed_.notify_all();
  }
}

bool AlarmClips::PastEnd(uint32_t tickMs, uint32_t firstMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool past = After(tickMs, writing_.lastMovementMs + limits_.afterMs) ||
                    After(tickMs, firstMs + limits_.longestMs);
  if (past) closing_ = true;
  return past;
}

Status AlarmClips::Write(const Clip& clip) {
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
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
          closing_ = true;
          break;  // the end of the run: the clip keeps what it has
        }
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
    if (PastEnd(frame.tickMs, firstMs)) break;
    jpeg_.resize(frame.size + kClipJpegPadding);
    std::fill(jpeg_.begin() + static_cast<ptrdiff_t>(frame.size), jpeg_.end(),
              0);
    // A frame that cannot be decoded is left out; the clip goes on. One
    // that cannot be written ends it, as Written says next.
    IgnoreStatus(encoder.AddJpeg(jpeg_.data(), frame.size,
                                 static_cast<int32_t>(frame.tickMs - firstMs)),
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
