#include "lensmod/common/source_choice.h"

#include <gtest/gtest.h>

namespace lensmod {
namespace {

using Kind = SourceChoice::Kind;

struct ChoiceCase {
  const char* setting;
  Kind kind;
  const char* location;
  const char* label;
};

TEST(ChooseSource, ReadsTheSetting) {
  const ChoiceCase cases[] = {
      {"demo", Kind::kDemo, "", "the demo scene"},
      {"DEMO", Kind::kDemo, "", "the demo scene"},
      {"clip.avi", Kind::kFile, "clip.avi", "clip.avi"},
      {"/videos/a:b.mp4", Kind::kFile, "/videos/a:b.mp4", "/videos/a:b.mp4"},
      {"C:\\clips\\yard.avi", Kind::kFile, "C:\\clips\\yard.avi",
       "C:\\clips\\yard.avi"},
      {"demo.avi", Kind::kFile, "demo.avi", "demo.avi"},
      {"rtsp://cam.local:554/stream", Kind::kUrl, "rtsp://cam.local:554/stream",
       "rtsp://cam.local:554/stream"},
      {"http://10.0.0.5/video.mjpg", Kind::kUrl, "http://10.0.0.5/video.mjpg",
       "http://10.0.0.5/video.mjpg"},
      {"HTTPS://cam/x", Kind::kUrl, "HTTPS://cam/x", "HTTPS://cam/x"},
      {"rtsp://admin:secret@cam/live", Kind::kUrl,
       "rtsp://admin:secret@cam/live", "rtsp://***@cam/live"},
  };
  for (const auto& c : cases) {
    const SourceChoice choice = ChooseSource(c.setting, 3);
    EXPECT_EQ(choice.kind, c.kind) << c.setting;
    EXPECT_EQ(choice.location, c.location) << c.setting;
    EXPECT_EQ(choice.label, c.label) << c.setting;
  }
}

TEST(ChooseSource, NoSettingMeansTheRequestedDevice) {
  for (const char* setting : {static_cast<const char*>(nullptr), ""}) {
    const SourceChoice choice = ChooseSource(setting, 2);
    EXPECT_EQ(choice.kind, Kind::kDevice);
    EXPECT_EQ(choice.device, 2);
    EXPECT_NE(choice.label.find("camera 2"), std::string::npos) << choice.label;
  }
}

TEST(HideCredentials, HidesOnlyTheUserPart) {
  const std::pair<const char*, const char*> cases[] = {
      {"rtsp://u:p@h:554/a", "rtsp://***@h:554/a"},
      {"http://user@host/x", "http://***@host/x"},
      {"http://host/path@odd", "http://host/path@odd"},
      {"http://a:b@host", "http://***@host"},
      {"http://host", "http://host"},
      {"clip@2.avi", "clip@2.avi"},
  };
  for (const auto& [url, hidden] : cases)
    EXPECT_EQ(HideCredentials(url), hidden);
}

TEST(ChoosePace, RealTimeAndLoopingUnlessSaidOtherwise) {
  struct Case {
    const char* pace;
    const char* loop;
    bool framePace;
    bool loops;
  };
  const Case cases[] = {
      {nullptr, nullptr, false, true}, {"frame", nullptr, true, true},
      {"FRAME", "0", true, false},     {"realtime", "1", false, true},
      {"", "", false, true},           {nullptr, "0", false, false},
  };
  for (const auto& c : cases) {
    const PaceSettings settings = ChoosePace(c.pace, c.loop);
    EXPECT_EQ(settings.framePace, c.framePace);
    EXPECT_EQ(settings.loop, c.loops);
  }
}

TEST(ChooseDemoPeriod, WholeSecondsInRangeOrTheScenesOwnWithAWord) {
  struct Case {
    const char* seconds;
    int64_t periodUs;
    bool told;
  };
  const Case cases[] = {
      {nullptr, 0, false},
      {"", 0, false},
      {"45", 45'000'000, false},
      {"5", 5'000'000, false},
      {"3600", 3'600'000'000, false},
      {"4", 0, true},
      {"3601", 0, true},
      {"45s", 0, true},
      {"-45", 0, true},
      {"99999999999999999999", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds == nullptr ? "unset" : c.seconds);
    std::string said;
    EXPECT_EQ(ChooseDemoPeriod(c.seconds,
                               [&](const std::string& text) { said = text; }),
              c.periodUs);
    EXPECT_EQ(!said.empty(), c.told) << said;
  }
}

}  // namespace
}  // namespace lensmod
