#include "publish/alarm_record.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "jpeg/jpeg_encoder.h"
#include "publish/alarm_page.h"
#include "publish/alarm_time.h"
#include "publish/staged_file.h"

namespace oculix {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPictureFolder = "alarms";
constexpr const char* kPageName = "alarms.html";

struct KeptPicture {
  std::string name;
  uint64_t bytes = 0;
};

Status WriteWhole(const fs::path& path, const std::string& text) {
  StagedFile file(path.string(), "wb");
  if (file.stream() == nullptr) return file.Failure();
  std::fwrite(text.data(), 1, text.size(), file.stream());
  if (!file.Commit()) return file.Failure();
  return Status::Ok();
}

}  // namespace

AlarmRecord::AlarmRecord(std::string pageFolder, OutcomeHandler onOutcome,
                         AlarmRecordLimits limits)
    : pageFolder_(std::move(pageFolder)),
      onOutcome_(std::move(onOutcome)),
      limits_(limits),
      worker_(&AlarmRecord::Work, this) {}

AlarmRecord::~AlarmRecord() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

AlarmPicture AlarmRecord::Keep(const unsigned char* frame, uint32_t width,
                               uint32_t height, uint32_t tickMs,
                               std::chrono::system_clock::time_point now) {
  const AlarmMoment moment = DescribeMoment(now);
  const bool due =
      frame != nullptr && width > 0 && height > 0 &&
      (!tookPicture_ || static_cast<uint32_t>(tickMs - lastPictureTick_) >=
                            limits_.pictureSpacingMs);
  if (due) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A worker still busy with the last picture (a stalled disk) skips
    // this one rather than queue frames without bound.
    if (!hasPending_ && !writing_) {
      pending_.fileName = moment.stem + ".jpg";
      pending_.pixels.assign(frame, frame + size_t{width} * height * 3);
      pending_.width = width;
      pending_.height = height;
      hasPending_ = true;
      lock.unlock();
      changed_.notify_all();
      tookPicture_ = true;
      lastPictureTick_ = tickMs;
      std::error_code error;
      const fs::path path =
          fs::path(pageFolder_) / kPictureFolder / (moment.stem + ".jpg");
      const fs::path absolute = fs::absolute(path, error);
      lastPicturePath_ = (error ? path : absolute).string();
    }
  }
  return {lastPicturePath_, moment.iso};
}

void AlarmRecord::Flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !hasPending_ && !writing_; });
}

void AlarmRecord::Work() {
  Job job;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return hasPending_ || stopping_; });
    if (!hasPending_) return;  // stopping, nothing left to write
    // Swapped, not copied: the two frame buffers are reused.
    std::swap(job, pending_);
    hasPending_ = false;
    writing_ = true;
    lock.unlock();

    const Status outcome = Write(job);
    if (onOutcome_) onOutcome_(outcome);

    lock.lock();
    writing_ = false;
    changed_.notify_all();
  }
}

Status AlarmRecord::Write(const Job& job) const {
  const fs::path folder = fs::path(pageFolder_) / kPictureFolder;
  // A deleted folder comes back; a folder that cannot be made shows as the
  // failure to create the picture.
  std::error_code ignored;
  fs::create_directory(folder, ignored);

  const std::string path = (folder / job.fileName).string();
  StagedFile file(path, "wb");
  if (file.stream() == nullptr) return file.Failure();
  std::string error;
  if (!jpeg::EncodeToFile({job.pixels.data(), job.width, job.height},
                          jpeg::kLibraryDefault, file.stream(), error)) {
    return Status::Failure("cannot encode " + path + ": " + error);
  }
  if (!file.Commit()) return file.Failure();
  return Tidy();
}

Status AlarmRecord::Tidy() const {
  const fs::path folder = fs::path(pageFolder_) / kPictureFolder;
  std::vector<KeptPicture> pictures;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!IsAlarmPictureName(name)) continue;  // not ours: left alone
    std::error_code sizeError;
    const uintmax_t bytes = entry->file_size(sizeError);
    pictures.push_back({name, sizeError ? 0 : uint64_t{bytes}});
  }
  if (error) {
    return Status::Failure("cannot list " + folder.string() + ": " +
                           error.message());
  }
  // The names are local times, so the newest sorts last.
  std::sort(pictures.begin(), pictures.end(),
            [](const KeptPicture& a, const KeptPicture& b) {
              return a.name > b.name;
            });

  std::vector<std::string> kept;
  uint64_t keptBytes = 0;
  Status outcome = Status::Ok();
  bool full = false;  // the newest ones fill the limits; all older go
  for (const KeptPicture& picture : pictures) {
    if (!full) {
      // The newest picture stays even when it alone is over the limit.
      full = !kept.empty() && (kept.size() >= limits_.pictures ||
                               keptBytes + picture.bytes > limits_.bytes);
      if (!full) {
        kept.push_back(picture.name);
        keptBytes += picture.bytes;
        continue;
      }
    }
    std::error_code removeError;
    fs::remove(folder / picture.name, removeError);
    if (removeError && outcome) {
      outcome = Status::Failure("cannot delete the old picture " +
                                (folder / picture.name).string() + ": " +
                                removeError.message());
    }
  }
  const Status page =
      WriteWhole(fs::path(pageFolder_) / kPageName, AlarmPageText(kept));
  return outcome ? page : outcome;
}

}  // namespace oculix
