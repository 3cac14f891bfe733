// The whole system on the camera module's demo scene: our real camera and
// motion modules, the real oculix. The scene is calm at first, so oculix
// must arm; then a figure walks in, and oculix must answer it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/installation.h"
#include "tests/support/jpeg_picture.h"
#include "tests/support/test_folder.h"
#include "tests/support/waiting.h"

namespace oculix {
namespace {

using ::testing::HasSubstr;

// Pixels that differ clearly between two pictures of the same size.
int ChangedPixels(const testing::Picture& a, const testing::Picture& b) {
  if (a.pixels.size() != b.pixels.size()) return -1;
  int count = 0;
  for (size_t i = 0; i + 2 < a.pixels.size(); i += 3) {
    int difference = 0;
    for (size_t c = 0; c < 3; ++c) {
      difference += std::abs(a.pixels[i + c] - b.pixels[i + c]);
    }
    if (difference > 90) ++count;
  }
  return count;
}

TEST(DemoSceneEndToEnd, CalibratesArmsAndRaisesTheAlarmWhenTheFigureWalksIn) {
  testing::TestFolder folder;
  testing::MakeInstallation(folder, "real");
  folder.Write("oculix.ini", "SOUND(OFF)\nONLOCKEXECUTE(touch alarm-ran)\n");
  testing::BackgroundProgram oculix(
      {folder.path() + "/oculix"}, folder.path(),
      testing::InstallationEnvironment(folder, {"LENSMOD_SOURCE=demo"}));

  ASSERT_TRUE(oculix.WaitForOutput("Security is now active!\n", 60))
      << oculix.Output() << oculix.Errors();
  // The calm room raised nothing while calibrating and arming.
  EXPECT_THAT(oculix.Output(), ::testing::Not(HasSubstr("Running Command")));
  // The first snapshot shows the calm room.
  ASSERT_TRUE(oculix.WaitForOutput("JPEG write ok\n", 60));
  const testing::Picture calm =
      testing::DecodeJpeg(folder.path() + "/Porthaven/public_html/cap.jpg");

  // The figure walks in after 20 s of the scene.
  ASSERT_TRUE(oculix.WaitForOutput("Running Command touch alarm-ran !\n", 60))
      << oculix.Output() << oculix.Errors();
  EXPECT_THAT(folder.Read("Porthaven/public_html/index.html"),
              HasSubstr("bgcolor=\"#FF0000\""));

  // The alarm record kept the frame that raised the alarm: the figure
  // changed a good part of the calm room.
  const std::string first = testing::FirstAlarmPicture(folder);
  ASSERT_FALSE(first.empty());
  const testing::Picture alarm = testing::DecodeJpeg(first);
  ASSERT_EQ(alarm.width, calm.width);
  EXPECT_GT(ChangedPixels(calm, alarm), 3000);

  // In oculix's environment: it looks for the marker that oculix holds.
  const auto stop =
      testing::RunInstalled(folder, "oculixstop", {"LENSMOD_SOURCE=demo"});
  EXPECT_EQ(stop.out, "Termination Message to Oculix Sent..!\n");
  EXPECT_EQ(oculix.Wait(testing::kEndAfterAlarmSeconds), 0) << oculix.Errors();
}

}  // namespace
}  // namespace oculix
