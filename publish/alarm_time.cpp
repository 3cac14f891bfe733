/*
 * Turns an instant into the local-time stem and zoned ISO text of an alarm, and recognises and
 * reads back file names built on that stem. DescribeMoment breaks the same second into local and
 * UTC fields and derives the zone offset from their difference. The name checks share one fixed
 * 19-character pattern; the functions that extract text cut by position without checking, so they
 * suit only names that fit it.
 */
#include "publish/alarm_time.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace oculix {
namespace {

// localtime and gmtime share one static result; the reentrant forms differ
// between systems, so the standard ones are used under one lock.
std::mutex timeLock;

// Minutes east of UTC of `local`, the local form of the same instant as
// `utc`.
long OffsetMinutes(const std::tm& local, const std::tm& utc) {
  long days = local.tm_yday - utc.tm_yday;
  // The day of the year restarts at new year, so across it the year alone decides: 01:30 on 1
  // January against 20:00 UTC on 31 December gives 1440 - 1140 + 30 = 330 minutes.
  if (local.tm_year != utc.tm_year) days = local.tm_year > utc.tm_year ? 1 : -1;
  return days * 1440 + (local.tm_hour - utc.tm_hour) * 60L +
         (local.tm_min - utc.tm_min);
}

}  // namespace

AlarmMoment DescribeMoment(std::chrono::system_clock::time_point when) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const auto sinceEpoch = duration_cast<milliseconds>(when.time_since_epoch());
  // Rounds down, not towards zero, so the milliseconds stay within 0 to 999 before 1970 too: -1 ms
  // becomes second -1 and 999 ms.
  const std::time_t seconds = static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(sinceEpoch).count());
  const int millis = static_cast<int>(sinceEpoch.count() -
                                      static_cast<long long>(seconds) * 1000);
  std::tm local{};
  std::tm utc{};
  {
    std::lock_guard<std::mutex> lock(timeLock);
    if (const std::tm* found = std::localtime(&seconds)) local = *found;
    if (const std::tm* found = std::gmtime(&seconds)) utc = *found;
  }
  const long offset = OffsetMinutes(local, utc);
  const long absolute = offset < 0 ? -offset : offset;

  char stem[64];
  std::snprintf(stem, sizeof stem, "%04d%02d%02d-%02d%02d%02d-%03d",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec, millis);
  char iso[96];
  std::snprintf(iso, sizeof iso,
                "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec, millis,
                offset < 0 ? '-' : '+', absolute / 60, absolute % 60);
  return {stem, iso};
}

namespace {

constexpr size_t kStemSize = 19;  // "dddddddd-dddddd-ddd"

bool HasStemAndSuffix(const std::string& fileName, const std::string& suffix) {
  static constexpr const char* kPattern = "dddddddd-dddddd-ddd";
  // Checked first, because it keeps the indexing below in bounds.
  if (fileName.size() != kStemSize + suffix.size()) return false;
  for (size_t i = 0; i < kStemSize; ++i) {
    const bool digit =
        std::isdigit(static_cast<unsigned char>(fileName[i])) != 0;
    if (kPattern[i] == 'd' ? !digit : fileName[i] != kPattern[i]) return false;
  }
  return fileName.compare(kStemSize, suffix.size(), suffix) == 0;
}

}  // namespace

bool IsAlarmPictureName(const std::string& fileName) {
  return HasStemAndSuffix(fileName, kAlarmPictureSuffix);
}

AlarmFileKind AlarmFileKindOf(const std::string& fileName) {
  if (IsAlarmPictureName(fileName)) return AlarmFileKind::kPicture;
  if (HasStemAndSuffix(fileName, kAlarmClipSuffix)) return AlarmFileKind::kClip;
  if (HasStemAndSuffix(fileName, kOldAlarmClipSuffix)) {
    return AlarmFileKind::kOldClip;
  }
  return AlarmFileKind::kNotOurs;
}

std::string AlarmStem(const std::string& fileName) {
  return fileName.substr(0, kStemSize);
}

// Skips the stem's hyphens at offsets 8 and 15. A name shorter than 16 characters makes substr
// throw std::out_of_range.
std::string PictureTimeText(const std::string& fileName) {
  const std::string& n = fileName;
  return n.substr(0, 4) + "-" + n.substr(4, 2) + "-" + n.substr(6, 2) + " " +
         n.substr(9, 2) + ":" + n.substr(11, 2) + ":" + n.substr(13, 2) + "." +
         n.substr(16, 3);
}

}  // namespace oculix
