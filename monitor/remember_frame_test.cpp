// The short memory that alarm clips start from, as the monitor fills it
// from the camera module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/core_fixture.h"
#include "tests/support/jpeg_picture.h"

namespace oculix {
namespace {

class RememberFrameTest : public testing::CoreFixture {
 protected:
  ~RememberFrameTest() override { unsetenv("FAKE_JPEG_BYTES"); }
};

// The camera's own JPEG goes into the memory as it is; a camera without
// one, or whose JPEGs are huge, has its frames encoded by oculix instead;
// and whatever the camera sends, the memory stays within its bytes.
TEST_F(RememberFrameTest, TheMemoryTakesTheCamerasJpegOrEncodesTheFrame) {
  struct Case {
    const char* name;
    const char* modules;
    int jpegBytes;    // what the camera's JPEGs weigh; 0 for none
    bool cameraJpeg;  // the memory holds the camera's own bytes
  };
  const Case cases[] = {
      {"an MJPEG camera", "jpeg_camera", 30'000, true},
      {"a camera sending huge JPEGs", "jpeg_camera", 50'000'000, false},
      {"a module without JPEGs of its own", "good", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("FAKE_JPEG_BYTES", std::to_string(c.jpegBytes).c_str(), 1);
    testing::FakePlatform platform;
    Monitor monitor(platform);
    platform.libraryFolder = std::string(OCULIX_FAKES_DIR) + "/" + c.modules;
    ASSERT_TRUE(monitor.PrepareFrames());
    ASSERT_TRUE(monitor.BindModules());
    ASSERT_NE(monitor.memory(), nullptr);
    RecentFrames& recent = monitor.memory()->recent();
    // Twenty seconds of cycles of 50 ms.
    for (int cycle = 0; cycle < 400; ++cycle) {
      monitor.CaptureFrame();
      monitor.RememberFrame();
      platform.clock += 50;
      ASSERT_LE(recent.bytes(), recent.limits().bytes) << "cycle " << cycle;
      // The worker encodes what it can; the monitor never waits for it.
    }
    monitor.memory()->Flush();
    EXPECT_GT(recent.frames(), 0u);
    std::vector<uint8_t> jpeg;
    RecentFrames::Frame frame;
    uint64_t after = 0;
    while (recent.CopyNext(after, 0, jpeg, frame)) after = frame.sequence;
    if (c.cameraJpeg) {
      EXPECT_EQ(frame.size, static_cast<size_t>(c.jpegBytes));
      EXPECT_EQ(jpeg[2], 0x55);
      // 10 frames a second are kept: the count binds before the bytes.
      EXPECT_EQ(recent.frames(), recent.limits().frames);
    } else {
      // The fake camera's gradient, encoded by oculix.
      folder.Write("kept.jpg", std::string(jpeg.begin(), jpeg.end()));
      const testing::Picture picture = testing::DecodeJpeg("kept.jpg");
      ASSERT_EQ(picture.width, 640u);
      const unsigned char* corner = &picture.pixels[(479 * 640 + 639) * 3];
      EXPECT_NEAR(corner[0], 255, 12);
      EXPECT_NEAR(corner[1], 255, 12);
      EXPECT_NEAR(corner[2], 96, 12);
    }
    monitor.ReleaseModules();
  }
}

}  // namespace
}  // namespace oculix
