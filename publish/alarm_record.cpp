#include "publish/alarm_record.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "jpeg/jpeg_encoder.h"
#include "platform/disk_space.h"
#include "platform/ticks.h"
#include "publish/alarm_time.h"
#include "publish/staged_file.h"

namespace oculix {
namespace {

namespace fs = std::filesystem;

}  // namespace

AlarmRecord::AlarmRecord(SystemCalls& calls, std::string pageFolder,
                         OutcomeHandler onOutcome, AlarmRecordLimits limits)
    : pageFolder_(std::move(pageFolder)),
      onOutcome_(std::move(onOutcome)),
      limits_(limits),
      folder_(calls, pageFolder_, limits.kept),
      worker_(
          calls, [this](Job& job) { Run(job); }, Job{}) {}

AlarmRecord::~AlarmRecord() = default;

AlarmPicture AlarmRecord::Keep(const unsigned char* frame, uint32_t width,
                               uint32_t height, uint32_t tickMs,
                               std::chrono::system_clock::time_point now) {
  AlarmPicture picture =
      Name(frame != nullptr && width > 0 && height > 0, tickMs, now);
  Take(frame, width, height);
  return picture;
}

AlarmPicture AlarmRecord::Name(bool hasFrame, uint32_t tickMs,
                               std::chrono::system_clock::time_point now) {
  const AlarmMoment moment = DescribeMoment(now);
  named_.clear();
  const bool due =
      hasFrame && (!tookPicture_ || TicksSince(lastPictureTick_, tickMs) >=
                                        limits_.pictureSpacingMs);
  if (due) {
    // A worker still busy with the last picture (a stalled disk) skips
    // this one rather than queue frames without bound. Only this thread
    // hands it work, so it is still free at the Take that follows.
    const bool free = worker_.Locked(
        [](Job* running, Job* pending) { return !running && !pending; });
    if (free) {
      named_ = moment.stem + kAlarmPictureSuffix;
      tookPicture_ = true;
      lastPictureTick_ = tickMs;
      std::error_code error;
      const fs::path path = fs::path(folder_.path()) / named_;
      const fs::path absolute = fs::absolute(path, error);
      lastPicturePath_ = (error ? path : absolute).string();
      lastPictureStem_ = moment.stem;
    }
  }
  return {lastPicturePath_, lastPictureStem_, moment.iso};
}

void AlarmRecord::Take(const unsigned char* frame, uint32_t width,
                       uint32_t height) {
  if (named_.empty() || frame == nullptr) return;
  // Free since Name (see there); the slot's buffer is reused.
  const bool offered = worker_.Offer([&](Job& job) {
    job.fileName = named_;
    job.pixels.assign(frame, frame + size_t{width} * height * 3);
    job.width = width;
    job.height = height;
  });
  // Only a worker whose thread never started refuses here.
  if (!offered && !worker_.started() && onOutcome_) {
    onOutcome_(worker_.started().Within("cannot write " + named_));
  }
  named_.clear();
}

void AlarmRecord::Flush() { worker_.Flush(); }

void AlarmRecord::Run(Job& job) {
  const Status outcome = Write(job);
  if (onOutcome_) onOutcome_(outcome);
}

Status AlarmRecord::Write(const Job& job) {
  folder_.MakeFolder();
  const std::string path = (fs::path(folder_.path()) / job.fileName).string();
  // The encoded picture is smaller than its pixels.
  if (const Status room = folder_.RoomFor(job.pixels.size()); !room) {
    return room.Within("cannot write " + path);
  }
  StagedFile file(folder_.calls(), path, "wb");
  if (file.stream() == nullptr) return file.Failure();
  std::string error;
  errno = 0;
  if (!jpeg::EncodeToFile({job.pixels.data(), job.width, job.height},
                          jpeg::kLibraryDefault, file.stream(), error)) {
    // The encoder stops at a failed write with words of its own; the
    // write's errno says what it was (a full disk).
    if (errno != 0) {
      return ErrnoFailure(errno).Within("cannot write " + path);
    }
    return Status::Failure("cannot encode " + path + ": " + error);
  }
  if (!file.Commit()) return file.Failure();
  return folder_.Tidy();
}

}  // namespace oculix
