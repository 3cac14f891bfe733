// The live view as the monitor feeds it from the camera module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "live/shared_frame.h"
#include "tests/support/core_fixture.h"
#include "tests/support/jpeg_picture.h"

namespace oculix {
namespace {

// Drives a Monitor through real captures against fake camera modules, while a second handle on the
// same shared slot plays the web server: it sets the number of watchers and reads back what was
// shared. The slot's generation number shows whether a frame arrived.
class LiveViewTest : public testing::CoreFixture {
 protected:
  // The variable belongs to the whole process, so a later test would inherit it.
  ~LiveViewTest() override { unsetenv("FAKE_JPEG_BYTES"); }
};

// Nothing is shared while nobody watches; with a viewer every frame goes
// into the slot: the camera's own JPEG as it came, or the frame encoded.
TEST_F(LiveViewTest, FramesAreSharedOnlyWhileWatched) {
  const struct {
    const char* name;
    const char* modules;
    bool cameraJpeg;
  } cases[] = {
      {"an MJPEG camera", "jpeg_camera", true},
      {"a module without JPEGs of its own", "good", false},
  };
  setenv("FAKE_JPEG_BYTES", "30000", 1);
  folder.Write("Porthaven/public_html/index.html", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh platform and Monitor for each case, hiding the fixture's own, so that no module or
    // frame carries over.
    testing::FakePlatform platform;
    Monitor monitor(platform);
    platform.libraryFolder = std::string(OCULIX_FAKES_DIR) + "/" + c.modules;
    ASSERT_TRUE(monitor.PrepareFrames());
    ASSERT_TRUE(monitor.BindModules());
    ASSERT_NE(monitor.live(), nullptr);
    std::string error;
    auto porthaven =
        live::SharedFrame::Open(live::kSlotFromInstallation, &error);
    ASSERT_TRUE(porthaven) << error;
    // The baseline is taken from the slot as found, since it need not start at zero.
    const uint64_t before = porthaven->generation();

    for (int cycle = 0; cycle < 20; ++cycle) monitor.CaptureFrame();
    monitor.live()->Flush();
    EXPECT_EQ(porthaven->generation(), before) << "nobody watches";

    porthaven->SetWatchers(1);
    monitor.CaptureFrame();
    monitor.live()->Flush();
    std::vector<uint8_t> jpeg;
    uint64_t generation = 0, stamp = 0;
    ASSERT_TRUE(porthaven->Read(jpeg, generation, stamp));
    EXPECT_GT(generation, before);
    if (c.cameraJpeg) {
      // The size set in FAKE_JPEG_BYTES comes back unchanged, so the frame was not encoded again.
      ASSERT_EQ(jpeg.size(), 30000u);
      EXPECT_EQ(jpeg[2], 0x55) << "the camera's own bytes";
    } else {
      folder.Write("shared.jpg", std::string(jpeg.begin(), jpeg.end()));
      const testing::Picture picture = testing::DecodeJpeg("shared.jpg");
      ASSERT_EQ(picture.width, 640u);
      // The last pixel of a 640x480 frame: 479 * 640 + 639 = 307,199, times 3 bytes gives offset
      // 921,597. The checks allow 12 either way because JPEG is lossy.
      const unsigned char* corner = &picture.pixels[(479 * 640 + 639) * 3];
      EXPECT_NEAR(corner[0], 255, 12);
      EXPECT_NEAR(corner[2], 96, 12);
    }
    // The next case opens the same slot and expects to find nobody watching.
    porthaven->SetWatchers(0);
    monitor.ReleaseModules();
  }
}

}  // namespace
}  // namespace oculix
