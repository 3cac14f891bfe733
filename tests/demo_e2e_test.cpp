// The whole system on the camera module's demo scene: our real camera and
// motion modules, the real oculix. The scene is calm at first, so oculix
// must arm; then a figure walks in, and oculix must answer it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/installation.h"
#include "tests/support/jpeg_picture.h"
#include "tests/support/test_folder.h"
#include "tests/support/waiting.h"

namespace oculix {
namespace {

using ::testing::HasSubstr;

// Pixels of the walking figure's red shirt in the picture at `path`.
int ShirtPixels(const std::string& path) {
  const testing::Picture picture = testing::DecodeJpeg(path);
  int count = 0;
  for (size_t i = 0; i + 2 < picture.pixels.size(); i += 3) {
    if (std::abs(picture.pixels[i] - 164) < 30 &&
        std::abs(picture.pixels[i + 1] - 40) < 30 &&
        std::abs(picture.pixels[i + 2] - 44) < 30) {
      ++count;
    }
  }
  return count;
}

TEST(DemoSceneEndToEnd, CalibratesArmsAndRaisesTheAlarmWhenTheFigureWalksIn) {
  testing::TestFolder folder;
  testing::MakeInstallation(folder, "real");
  folder.Write("oculix.ini", "SOUND(OFF)\nONLOCKEXECUTE(touch alarm-ran)\n");
  auto environment = testing::InstallationEnvironment(folder);
  environment.push_back("LENSMOD_SOURCE=demo");
  testing::BackgroundProgram oculix({folder.path() + "/oculix"}, folder.path(),
                                    environment);

  ASSERT_TRUE(oculix.WaitForOutput("Security is now active!\n", 60))
      << oculix.Output() << oculix.Errors();
  // The calm room raised nothing while calibrating and arming.
  EXPECT_THAT(oculix.Output(), ::testing::Not(HasSubstr("Running Command")));
  // The first snapshot shows the calm room.
  ASSERT_TRUE(oculix.WaitForOutput("JPEG write ok\n", 60));
  const int calmShirt =
      ShirtPixels(folder.path() + "/Porthaven/public_html/cap.jpg");

  // The figure walks in after 20 s of the scene.
  ASSERT_TRUE(oculix.WaitForOutput("Running Command touch alarm-ran !\n", 60))
      << oculix.Output() << oculix.Errors();
  EXPECT_THAT(folder.Read("Porthaven/public_html/index.html"),
              HasSubstr("bgcolor=\"#FF0000\""));

  // The alarm record kept the frame that raised the alarm: the figure is
  // on it.
  ASSERT_TRUE(testing::WaitUntil(
      [&] { return folder.Exists("Porthaven/public_html/alarms.html"); }));
  std::string first;
  for (const auto& entry : std::filesystem::directory_iterator(
           folder.path() + "/Porthaven/public_html/alarms")) {
    const std::string name = entry.path().string();
    if (first.empty() || name < first) first = name;
  }
  EXPECT_LT(calmShirt, 50);
  EXPECT_GT(ShirtPixels(first), 300);

  const auto stop =
      testing::RunProgram({folder.path() + "/oculixstop"}, folder.path());
  EXPECT_EQ(stop.out, "Termination Message to Oculix Sent..!\n");
  EXPECT_EQ(oculix.Wait(10), 0) << oculix.Errors();
}

}  // namespace
}  // namespace oculix
