// The whole system outdoors: our camera module plays a clip of our own
// outdoor scene, with wind in the tree (or rain) for its whole length, and
// our motion module judges it. oculix must arm in that weather, raise no
// alarm through it, and raise one on the first frame a person steps in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "jpeg/jpeg_encoder.h"
#include "motiscope/testing/synthetic_scene.h"
#include "tests/support/installation.h"
#include "tests/support/jpeg_picture.h"
#include "tests/support/test_folder.h"
#include "tests/support/waiting.h"

namespace oculix {
namespace {

using motiscope::testing::SceneObject;
using motiscope::testing::SceneOptions;
using motiscope::testing::SyntheticScene;
using motiscope::testing::Weather;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
// The camera gives 2 frames a second; oculix takes them one per cycle
// (LENSMOD_PACE=frame), as fast as it can. Five minutes of weather; one
// under the sanitizers, where every cycle is slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kWeatherFrames = 2 * 60;
#else
constexpr int kWeatherFrames = 2 * 60 * 5;
#endif
constexpr int kPersonFrames = 30;
constexpr int kStep = 4;  // pixels a frame the person walks

struct Clip {
  std::string path;
  SceneObject person;  // where the person stands in their first frame
};

// Renders the clip as a stream of JPEG pictures, which FFmpeg reads as
// MJPEG: the weather alone, then a person steps out at the left and walks
// to the right through it.
Clip MakeClip(const testing::TestFolder& folder, const std::string& name,
              const Weather& weather) {
  SceneOptions options;
  options.width = kWidth;
  options.height = kHeight;
  options.outdoor = true;
  options.seed = 17;
  SyntheticScene scene(options);
  Clip clip{
      folder.path() + "/" + name + ".mjpeg",
      motiscope::testing::ObjectCovering(scene, 0.05, 20, kHeight * 55 / 100)};
  std::FILE* file = std::fopen(clip.path.c_str(), "wb");
  EXPECT_NE(file, nullptr) << clip.path;
  std::vector<uint8_t> encoded;
  std::string error;
  for (int i = 0; i < kWeatherFrames + kPersonFrames; ++i) {
    std::vector<SceneObject> objects;
    if (i >= kWeatherFrames) {
      SceneObject person = clip.person;
      person.x += kStep * (i - kWeatherFrames);
      objects.push_back(person);
    }
    const std::vector<uint8_t>& frame = scene.Render(1.0, objects, weather);
    EXPECT_TRUE(jpeg::EncodeToMemory({frame.data(), kWidth, kHeight}, 90,
                                     encoded, error))
        << error;
    std::fwrite(encoded.data(), 1, encoded.size(), file);
  }
  std::fclose(file);
  return clip;
}

// The left edge of the person in a picture: the first column from the left
// whose pixels, over the person's rows below the tree, are mostly dark.
int PersonLeftEdge(const testing::Picture& picture, const SceneObject& person) {
  const int top = person.y + person.height / 4;
  const int bottom = person.y + person.height - 4;
  for (int x = 0; x < static_cast<int>(picture.width); ++x) {
    int dark = 0;
    for (int y = top; y < bottom; ++y) {
      const size_t at = (static_cast<size_t>(y) * picture.width + x) * 3;
      const int grey = (picture.pixels[at] + picture.pixels[at + 1] +
                        picture.pixels[at + 2]) /
                       3;
      if (grey < 90) ++dark;
    }
    if (2 * dark > bottom - top) return x;
  }
  return -1;
}

class OutdoorEndToEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(OutdoorEndToEnd, ArmsStaysQuietAndSeesThePersonAtOnce) {
  testing::TestFolder folder;
  testing::MakeInstallation(folder, "real");
  folder.Write(
      "oculix.ini",
      "SOUND(OFF)\nVIDEOSIZE(320,240)\nONLOCKEXECUTE(touch alarm-ran)\n");
  Weather weather;
  if (std::string(GetParam()) == "wind") {
    weather.leafSway = 3.0;
  } else {
    weather.rain = 0.03;
  }
  const Clip clip = MakeClip(folder, GetParam(), weather);
  auto environment = testing::InstallationEnvironment(folder);
  environment.push_back("LENSMOD_SOURCE=" + clip.path);
  environment.push_back("LENSMOD_PACE=frame");
  environment.push_back("LENSMOD_LOOP=0");
  testing::BackgroundProgram oculix({folder.path() + "/oculix"}, folder.path(),
                                    environment);

  ASSERT_TRUE(oculix.WaitForOutput("Security is now active!\n", 60))
      << oculix.Output() << oculix.Errors();
  ASSERT_TRUE(oculix.WaitForOutput("Running Command touch alarm-ran !\n", 600))
      << oculix.Output() << oculix.Errors();

  // The first alarm's picture is the frame that raised it: the person, in
  // their first frame. Any alarm in the weather before would have left an
  // earlier picture, without the person.
  const std::string first = testing::FirstAlarmPicture(folder);
  ASSERT_FALSE(first.empty());
  const testing::Picture alarm = testing::DecodeJpeg(first);
  ASSERT_EQ(alarm.width, static_cast<uint32_t>(kWidth));
  const int edge = PersonLeftEdge(alarm, clip.person);
  EXPECT_NEAR(edge, clip.person.x, kStep / 2)
      << "the alarm came " << (edge - clip.person.x) / kStep
      << " frames after the person stepped in";

  const auto stop = testing::RunProgram({folder.path() + "/oculixstop"},
                                        folder.path(), environment);
  EXPECT_EQ(oculix.Wait(testing::kEndAfterAlarmSeconds), 0) << oculix.Errors();
}

INSTANTIATE_TEST_SUITE_P(Weathers, OutdoorEndToEnd,
                         ::testing::Values("wind", "rain"));

}  // namespace
}  // namespace oculix
