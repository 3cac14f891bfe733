#include "publish/live_share.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live/shared_frame.h"
#include "tests/support/jpeg_picture.h"
#include "tests/support/test_folder.h"

namespace oculix {
namespace {

// The stopped picture goes into the slot whoever watches, after any frame
// still being encoded, so that the viewers' last picture says the monitor
// stopped.
TEST(LiveShareTest, TheStoppedPictureComesLastWhetherWatchedOrNot) {
  testing::TestFolder folder;
  const std::string path = folder.path() + "/live.frame";
  std::string error;
  auto share = LiveShare::Open(NativeSystemCalls(), path, 64, 48, &error);
  ASSERT_TRUE(share) << error;
  auto viewer = live::SharedFrame::Open(path, &error);
  ASSERT_TRUE(viewer) << error;
  EXPECT_FALSE(share->Watched());
  viewer->SetWatchers(1);
  EXPECT_TRUE(share->Watched());

  std::vector<uint8_t> pixels(64 * 48 * 3, 200);
  share->SharePixels(pixels.data());
  const std::string stopped = "\xFF\xD8 the stopped picture \xFF\xD9";
  folder.Write("stopped.jpg", stopped);
  ASSERT_TRUE(share->ShareFile(folder.path() + "/stopped.jpg"));
  share->Flush();

  std::vector<uint8_t> got;
  uint64_t generation = 0, stamp = 0;
  ASSERT_TRUE(viewer->Read(got, generation, stamp));
  EXPECT_EQ(std::string(got.begin(), got.end()), stopped);

  const Status missing = share->ShareFile(folder.path() + "/absent.jpg");
  EXPECT_FALSE(missing);
  EXPECT_NE(missing.reason().find("absent.jpg"), std::string::npos);
}

}  // namespace
}  // namespace oculix
