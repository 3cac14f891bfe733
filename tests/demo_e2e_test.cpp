// The whole system on the camera module's demo scene: our real camera and
// motion modules, the real oculix. The scene is calm at first, so oculix
// must arm; then a figure walks in, and oculix must answer it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/installation.h"
#include "tests/support/test_folder.h"

namespace oculix {
namespace {

using ::testing::HasSubstr;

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

  // The figure walks in after 20 s of the scene.
  ASSERT_TRUE(oculix.WaitForOutput("Running Command touch alarm-ran !\n", 60))
      << oculix.Output() << oculix.Errors();
  EXPECT_THAT(folder.Read("Porthaven/public_html/index.html"),
              HasSubstr("bgcolor=\"#FF0000\""));

  // In oculix's environment: it looks for the marker that oculix holds.
  const auto stop = testing::RunProgram({folder.path() + "/oculixstop"},
                                        folder.path(), environment);
  EXPECT_EQ(stop.out, "Termination Message to Oculix Sent..!\n");
  EXPECT_EQ(oculix.Wait(10), 0) << oculix.Errors();
}

}  // namespace
}  // namespace oculix
