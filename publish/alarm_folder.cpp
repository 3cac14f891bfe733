/*
 * Keeps the alarm folder within its limits and the listing page in step with it. Tidy lists the
 * folder, groups files by stem into alarms, walks them from newest to oldest until a limit is met,
 * deletes the rest and writes the page from those kept. It holds the mutex throughout, so the page
 * matches the listing it was made from. RoomFor and MakeFolder take no lock; a writer calls them
 * before it puts a new file into the folder, and Tidy afterwards.
 */
#include "publish/alarm_folder.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include "publish/alarm_page.h"
#include "publish/alarm_time.h"
#include "publish/staged_file.h"

namespace oculix {
namespace {

namespace fs = std::filesystem;

// One alarm while Tidy sorts it out: its files found so far and the sum of their sizes.
struct KeptAlarm {
  AlarmEntry entry;
  uint64_t bytes = 0;
};

Status WriteWhole(SystemCalls& calls, const fs::path& path,
                  const std::string& text) {
  StagedFile file(calls, path.string(), "wb");
  if (file.stream() == nullptr) return file.Failure();
  file.Write(text.data(), text.size());
  if (!file.Commit()) return file.Failure();
  return Status::Ok();
}

}  // namespace

AlarmFolder::AlarmFolder(SystemCalls& calls, std::string pageFolder,
                         AlarmFolderLimits limits)
    : calls_(calls), pageFolder_(std::move(pageFolder)), limits_(limits) {}

std::string AlarmFolder::path() const {
  return (fs::path(pageFolder_) / kAlarmFolderName).string();
}

void AlarmFolder::MakeFolder() const {
  std::error_code ignored;
  fs::create_directory(path(), ignored);
}

Status AlarmFolder::RoomFor(uint64_t bytes) const {
  const std::optional<DiskSpace> space = space_(pageFolder_);
  if (!space) return Status::Ok();
  // On a 2 GB disk 1 % is about 20 MB, so the 64 MB floor applies; on a 1 TB disk 1 % is about 10
  // GB and wins.
  const uint64_t reserve = std::max(
      kLeastDiskReserveBytes, space->totalBytes / 100 * kDiskReservePercent);
  // The first test must come first: the values are unsigned, so with less free than the reserve
  // the subtraction would wrap to a huge number and pass.
  if (space->freeBytes >= reserve && space->freeBytes - reserve >= bytes) {
    return Status::Ok();
  }
  constexpr uint64_t kMegabyte = 1024 * 1024;
  return Status::Failure(
      StatusCode::kNoSpace,
      "no space left on the disk: " +
          std::to_string(space->freeBytes / kMegabyte) + " MB free, of which " +
          std::to_string(reserve / kMegabyte) +
          " MB stay for the live page, the snapshot and the stopped picture");
}

Status AlarmFolder::Tidy() {
  std::lock_guard<std::mutex> lock(mutex_);
  const fs::path folder = path();
  // By stem: the names are local times, so the newest sorts last.
  std::map<std::string, KeptAlarm, std::greater<>> alarms;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    const AlarmFileKind kind = AlarmFileKindOf(name);
    if (kind == AlarmFileKind::kNotOurs) continue;  // left alone
    const std::string stem = AlarmStem(name);
    // The first file of a stem creates the entry and later ones join it, whatever order the
    // directory gives.
    KeptAlarm& alarm = alarms[stem];
    alarm.entry.stem = stem;
    switch (kind) {
      case AlarmFileKind::kPicture:
        alarm.entry.picture = true;
        break;
      case AlarmFileKind::kClip:
        alarm.entry.clip = true;
        break;
      case AlarmFileKind::kOldClip:
        alarm.entry.oldClip = true;
        break;
      case AlarmFileKind::kNotOurs:
        break;
    }
    std::error_code sizeError;
    const uintmax_t bytes = entry->file_size(sizeError);
    alarm.bytes += sizeError ? 0 : uint64_t{bytes};
  }
  // Nothing has been deleted yet, and a partial listing must not decide what is old or replace the
  // page.
  if (error) {
    return Status::Failure("cannot list " + folder.string() + ": " +
                           error.message());
  }

  std::vector<AlarmEntry> kept;
  uint64_t keptBytes = 0;
  Status outcome = Status::Ok();
  bool full = false;  // the newest ones fill the limits; all older go
  for (const auto& [stem, alarm] : alarms) {
    if (!full) {
      // Once set, full stays set: with a limit of 200 MB and sizes 150, 60 and 10 from the newest,
      // the 60 goes and so does the 10, though it would fit.
      full = !kept.empty() && (kept.size() >= limits_.alarms ||
                               keptBytes + alarm.bytes > limits_.bytes);
      if (!full) {
        kept.push_back(alarm.entry);
        keptBytes += alarm.bytes;
        continue;
      }
    }
    for (const char* suffix :
         {kAlarmPictureSuffix, kAlarmClipSuffix, kOldAlarmClipSuffix}) {
      const fs::path file = folder / (stem + suffix);
      const Status removed = calls_.Remove(file.string());
      if (removed || !outcome) continue;  // the first failure is told
      outcome =
          removed.Within("cannot delete the old alarm file " + file.string());
    }
  }
  // Written even after a failed deletion, whose failure is then the one returned.
  const Status page = WriteWhole(calls_, fs::path(pageFolder_) / kAlarmPageName,
                                 AlarmPageText(kept));
  return outcome ? page : outcome;
}

}  // namespace oculix
