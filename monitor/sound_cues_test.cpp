/*
 * Runs the cues against a fake platform that records each request, checking the path and flags
 * sent, the silence when sounds are off, and the single message after a failure.
 */
#include "monitor/sound_cues.h"

#include <gtest/gtest.h>

#include "tests/support/fake_platform.h"
#include "tests/support/test_folder.h"

namespace oculix {
namespace {

struct Cue {
  const char* name;
  bool loop;
  bool async;
  const char* path;
  // The whole combined value: async adds 0x1 and loop adds 0x8 to the 0x20000 each cue carries, so
  // both together give 0x20009.
  uint32_t flags;
};

// Every request the monitor makes, and the one flag combination it never
// uses.
constexpr Cue kCues[] = {
    {"startstop", false, true, "Sounds/startstop.wav", 0x20001},
    {"clear_viewpoint", false, false, "Sounds/clear_viewpoint.wav", 0x20000},
    {"blip", false, true, "Sounds/blip.wav", 0x20001},
    {"alarm", true, false, "Sounds/alarm.wav", 0x20008},
    {"alarm", true, true, "Sounds/alarm.wav", 0x20009},
    {"Blip", false, true, "Sounds/Blip.wav", 0x20001},  // case kept
};

class SoundCuesTest : public ::testing::Test {
 protected:
  testing::FakePlatform platform_;
  SoundCues cues_{platform_, true};
};

TEST_F(SoundCuesTest, EachCueReachesThePlatformWithItsFlags) {
  for (const Cue& cue : kCues) {
    SCOPED_TRACE(cue.name);
    // The rows share one platform; without this the second row would find two sounds.
    platform_.sounds.clear();
    cues_.PlaySoundCue(cue.name, cue.loop, cue.async);
    ASSERT_EQ(platform_.sounds.size(), 1u);
    EXPECT_EQ(platform_.sounds[0].path, cue.path);
    EXPECT_EQ(platform_.sounds[0].flags, cue.flags);
  }
}

TEST_F(SoundCuesTest, NothingPlaysWhenSoundsAreOff) {
  cues_.SetEnabled(false);
  for (const Cue& cue : kCues) {
    cues_.PlaySoundCue(cue.name, cue.loop, cue.async);
  }
  EXPECT_TRUE(platform_.sounds.empty());
  EXPECT_TRUE(platform_.events.empty());

  // Being switched off is not lasting, unlike a missing device: the same object plays again.
  cues_.SetEnabled(true);
  cues_.PlaySoundCue("blip", false, true);
  EXPECT_EQ(platform_.sounds.size(), 1u);
}

TEST_F(SoundCuesTest, NoDeviceIsToldOnceAndLaterCuesAreNotTried) {
  platform_.failing.insert("sound");
  testing::ConsoleCapture errors(2);
  for (int i = 0; i < 3; ++i) cues_.PlaySoundCue("blip", false, true);
  EXPECT_EQ(errors.Finish(),
            "oculix: no sound device (sound failed (test)); sound cues are "
            "off until oculix is restarted\n");
  // The fake records the failed request too, so 1 means that the first cue was tried and the other
  // two never reached the platform.
  EXPECT_EQ(platform_.sounds.size(), 1u);
}

}  // namespace
}  // namespace oculix
