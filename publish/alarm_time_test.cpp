/*
 * Checks the stem and ISO text of fixed instants in several time zones, and which file names count
 * as the record's own. The zone cases run through a fixture that switches the process's TZ
 * variable before each case and puts it back afterwards, so they must not run beside other threads
 * that use the environment or local time. The name tests need no zone, as they work on text alone.
 */
#include "publish/alarm_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

namespace oculix {
namespace {

struct MomentCase {
  // POSIX counts hours west of UTC as positive, so "IST-5:30" lies 5 h 30 min east.
  const char* zone;  // POSIX TZ
  int64_t epochMs;
  const char* stem;
  const char* iso;
};

class AlarmMomentTest : public ::testing::TestWithParam<MomentCase> {
 protected:
  void SetUp() override {
    // Copied into a string before setenv, which may invalidate the pointer from getenv. The flag
    // tells an unset variable from one set to an empty text.
    if (const char* zone = std::getenv("TZ")) saved_ = zone, hadZone_ = true;
    setenv("TZ", GetParam().zone, 1);
    // Makes the C library take up the new zone now; localtime_r and the like need not reread TZ
    // themselves.
    tzset();
  }
  void TearDown() override {
    if (hadZone_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string saved_;
  bool hadZone_ = false;
};

TEST_P(AlarmMomentTest, NamesTheLocalTimeAndGivesTheZone) {
  const MomentCase& c = GetParam();
  const auto when = std::chrono::system_clock::time_point(
      std::chrono::milliseconds(c.epochMs));
  const AlarmMoment moment = DescribeMoment(when);
  EXPECT_EQ(moment.stem, c.stem);
  EXPECT_EQ(moment.iso, c.iso);
  // Ties the writer of names to their checker: a change to the stem's format in one alone fails
  // here.
  EXPECT_TRUE(IsAlarmPictureName(moment.stem + ".jpg"));
}

// 1797477302123 is 2026-12-17 03:15:02.123 UTC.
INSTANTIATE_TEST_SUITE_P(
    Zones, AlarmMomentTest,
    ::testing::Values(
        MomentCase{"UTC0", 1797477302123, "20261217-031502-123",
                   "2026-12-17T03:15:02.123+00:00"},
        MomentCase{"CET-1CEST,M3.5.0,M10.5.0/3", 1797477302123,
                   "20261217-041502-123", "2026-12-17T04:15:02.123+01:00"},
        // Summer time: 2026-07-01 12:00:00.000 UTC.
        MomentCase{"CET-1CEST,M3.5.0,M10.5.0/3", 1782907200000,
                   "20260701-140000-000", "2026-07-01T14:00:00.000+02:00"},
        // West of UTC, the local date is the day before.
        MomentCase{"EST5EDT,M3.2.0,M11.1.0", 1797477302123,
                   "20261216-221502-123", "2026-12-16T22:15:02.123-05:00"},
        // Half-hour zones, and the new year comes earlier in the east...
        MomentCase{"IST-5:30", 1798747200005, "20270101-013000-005",
                   "2027-01-01T01:30:00.005+05:30"},
        // ...and later in the west.
        MomentCase{"<-0930>9:30", 1798762200999, "20261231-144000-999",
                   "2026-12-31T14:40:00.999-09:30"}));

TEST(AlarmPictureName, AcceptsOnlyTheRecordsOwnNames) {
  for (const char* name :
       {"20261217-031502-123.jpg", "19991231-235959-999.jpg"}) {
    EXPECT_TRUE(IsAlarmPictureName(name)) << name;
  }
  // Each name breaks the pattern in its own way: the first two have the wrong length, the next two
  // a wrong character within the stem, and the .png name has the right length and stem, so only
  // the final suffix comparison rejects it.
  for (const char* name :
       {"20261217-031502-123.jpg.tmp", "20261217-031502-12.jpg",
        "20261217_031502-123.jpg", "2026121a-031502-123.jpg",
        "20261217-031502-123.png", "holiday.jpg", "cap.jpg", ""}) {
    EXPECT_FALSE(IsAlarmPictureName(name)) << name;
  }
  EXPECT_EQ(PictureTimeText("20261217-031502-123.jpg"),
            "2026-12-17 03:15:02.123");
}

// The clips of earlier versions stay part of the record; files being
// written and others' files are not.
TEST(AlarmFileKind, TellsPicturesClipsAndOldClips) {
  // The .mkv name is as long as an .mp4 one and has a valid stem, so it too gets as far as the
  // suffix comparison.
  const struct {
    const char* name;
    AlarmFileKind kind;
  } cases[] = {
      {"20261217-031502-123.jpg", AlarmFileKind::kPicture},
      {"20261217-031502-123.mp4", AlarmFileKind::kClip},
      {"20261217-031502-123.webm", AlarmFileKind::kOldClip},
      {"20261217-031502-123.mp4.tmp", AlarmFileKind::kNotOurs},
      {"20261217-031502-123.webm.tmp", AlarmFileKind::kNotOurs},
      {"20261217-031502-12.mp4", AlarmFileKind::kNotOurs},
      {"20261217-031502-123.mkv", AlarmFileKind::kNotOurs},
      {"holiday.mp4", AlarmFileKind::kNotOurs},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AlarmFileKindOf(c.name), c.kind) << c.name;
  }
  // The stem is cut at 19 characters, so the longer .webm suffix makes no difference.
  EXPECT_EQ(AlarmStem("20261217-031502-123.webm"), "20261217-031502-123");
}

}  // namespace
}  // namespace oculix
