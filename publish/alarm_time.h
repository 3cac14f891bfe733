// The moment of an alarm in the words of the alarm record: a file name made
// of the local date and time to the millisecond, and the ISO 8601 text with
// the time zone that the on-alarm command receives.
//
// Reads the process's local time zone. Safe on any thread.
#pragma once

#include <chrono>
#include <string>

namespace oculix {

struct AlarmMoment {
  std::string stem;  // local time, "20261217-031502-123"
  std::string iso;   // the same instant, "2026-12-17T03:15:02.123+01:00"
};

AlarmMoment DescribeMoment(std::chrono::system_clock::time_point when);

inline constexpr const char* kAlarmPictureSuffix = ".jpg";
inline constexpr const char* kAlarmClipSuffix = ".mp4";
// The clips of earlier versions (VP8 WebM), which a folder upgraded in place
// still lists and tidies.
inline constexpr const char* kOldAlarmClipSuffix = ".webm";

// True for the name of a picture of the record ("20261217-031502-123.jpg").
bool IsAlarmPictureName(const std::string& fileName);

enum class AlarmFileKind { kNotOurs, kPicture, kClip, kOldClip };
// What the file `fileName` of the record's folder is: an alarm's picture,
// its clip ("20261217-031502-123.mp4"), the clip an earlier version wrote
// ("20261217-031502-123.webm"), or neither (a clip still being written,
// under its temporary name, is neither).
AlarmFileKind AlarmFileKindOf(const std::string& fileName);
// "20261217-031502-123" for a picture or a clip of the record.
std::string AlarmStem(const std::string& fileName);

// "2026-12-17 03:15:02.123" for the picture "20261217-031502-123.jpg", its
// clip or their stem.
std::string PictureTimeText(const std::string& fileName);

}  // namespace oculix
