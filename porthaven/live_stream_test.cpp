// The live stream of the real Porthaven program, fed through the slot as
// oculix feeds it, read over loopback sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "live/huffman_tables.h"
#include "live/shared_frame.h"
#include "live/testing/webcam_jpeg.h"
#include "porthaven/testing/digest_test_support.h"
#include "porthaven/testing/http_test_client.h"
#include "porthaven/testing/mjpeg_reader.h"
#include "porthaven/testing/porthaven_process.h"
#include "tests/support/jpeg_picture.h"

namespace porthaven::testing {
namespace {

using oculix::live::FindHuffmanTables;
using oculix::live::HuffmanTables;
using oculix::live::SharedFrame;
namespace webcam = oculix::live::testing;

// Members are destroyed in reverse order of declaration, so install_ goes last and its folder is
// still there while the shared frame and the process shut down.
class LiveStreamTest : public ::testing::Test {
 protected:
  // Opens the slot first, because Porthaven opens its live feed only once, while starting. The
  // process is given the loopback address and a port chosen for this test, and must be serving
  // before the test goes on.
  void Start() {
    std::string error;
    camera_ = SharedFrame::Open(install_.Path("live.frame"), &error);
    ASSERT_TRUE(camera_) << error;
    port_ = FreePort();
    process_ = std::make_unique<PorthavenProcess>(
        install_, std::vector<std::string>{"127.0.0.1", std::to_string(port_)});
    ASSERT_TRUE(process_->serving()) << process_->Wait().err;
  }
  // A camera sharing numbered webcam frames every `periodMs`, as oculix
  // does, until the test ends.
  void StartCamera(std::uint32_t width, std::uint32_t height, int periodMs) {
    // The pictures are encoded once, up front, so that the loop below only has to number and
    // publish them. Their tables are stripped, so the Huffman check in ReadParts shows that they
    // were put back on the way to the viewer.
    std::vector<webcam::Bytes> pictures;
    for (std::uint32_t seed = 0; seed < 4; ++seed) {
      pictures.push_back(
          webcam::WithoutTables(webcam::EncodedPicture(width, height, seed)));
    }
    // `pictures` is captured by copy because the local vector is gone once this method returns,
    // while the thread runs on until TearDown.
    camera_thread_ = std::thread([this, pictures, periodMs] {
      // Frames count from 1 while the four pictures take turns: frame 1 shows picture 1, frame 4
      // picture 0, frame 5 picture 1 again. The number goes into the picture itself, where
      // ReadParts finds it.
      for (std::uint32_t n = 1; !stop_; ++n) {
        const auto frame = webcam::Numbered(pictures[n % pictures.size()], n);
        camera_->Publish(frame.data(), frame.size(), n);
        std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
      }
    });
  }
  // The flag must be set before the join, or the loop would never end. The join must come before
  // the members go: the thread uses camera_, and destroying a std::thread that is still joinable
  // ends the program. A test that never started the camera has nothing to join.
  void TearDown() override {
    stop_ = true;
    if (camera_thread_.joinable()) camera_thread_.join();
  }

  PorthavenInstall install_;
  int port_ = 0;
  std::unique_ptr<PorthavenProcess> process_;
  std::unique_ptr<SharedFrame> camera_;
  std::atomic<bool> stop_{false};
  std::thread camera_thread_;
};

// Reads `count` parts, checking each as a browser needs it, and returns
// the frame numbers seen.
std::vector<std::uint32_t> ReadParts(MjpegReader& viewer, int count) {
  // A part that does not come, or carries no frame number, leaves the result shorter than `count`,
  // so callers compare its size. ADD_FAILURE with a break stands where an ASSERT would, since
  // those need a function returning void.
  std::vector<std::uint32_t> numbers;
  for (int i = 0; i < count; ++i) {
    const auto part = viewer.Next();
    if (!part) {
      ADD_FAILURE() << "part " << i << ": " << viewer.error();
      break;
    }
    EXPECT_EQ(part->headers.at("content-type"), "image/jpeg");
    EXPECT_EQ(FindHuffmanTables(part->body), HuffmanTables::kPresent)
        << "part " << i << " has no Huffman tables";
    const auto number = webcam::NumberOf(part->body);
    EXPECT_TRUE(number) << "part " << i << " is not a frame of the camera";
    if (number) numbers.push_back(*number);
  }
  return numbers;
}

TEST_F(LiveStreamTest, EveryPartHasItsLengthAndTablesAndThePictureMoves) {
  Start();
  StartCamera(160, 120, 20);
  MjpegReader viewer(port_, "/live.mjpg");
  ASSERT_EQ(viewer.status(), 200) << viewer.error();
  EXPECT_EQ(viewer.Header("content-type"),
            "multipart/x-mixed-replace; boundary=oculixframe");
  EXPECT_EQ(viewer.Header("cache-control"), "no-cache, no-store");

  const auto numbers = ReadParts(viewer, 12);
  ASSERT_EQ(numbers.size(), 12u);
  // Equal neighbours pass and so do gaps, since a viewer gets the newest frame and not each one:
  // 3, 3, 7 is fine, 3, 7, 5 is not. The check after the loop then asks for progress over the
  // whole run.
  for (std::size_t i = 1; i < numbers.size(); ++i) {
    EXPECT_GE(numbers[i], numbers[i - 1]) << "never an older frame";
  }
  EXPECT_GT(numbers.back(), numbers.front()) << "the picture changes";

  // A part decodes as a browser would decode it.
  const auto part = viewer.Next();
  ASSERT_TRUE(part) << viewer.error();
  const std::string file = install_.Path("part.jpg");
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before DecodeJpeg reads it.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(part->body.data()),
             static_cast<std::streamsize>(part->body.size()));
  const oculix::testing::Picture picture = oculix::testing::DecodeJpeg(file);
  EXPECT_EQ(picture.width, 160u);
  EXPECT_EQ(picture.height, 120u);
}

TEST_F(LiveStreamTest, StalledViewersDoNotHoldBackAnother) {
  Start();
  // Large frames: a stalled viewer's socket buffers fill within a frame.
  StartCamera(640, 480, 20);
  std::vector<int> stalled;
  // These viewers connect and send their requests before the reading one arrives, so it has to get
  // its frames with all 20 already waiting.
  for (int i = 0; i < 20; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    // Set before connect, since the receive window is agreed on while the connection is made. A
    // small buffer makes the server's sends stall sooner.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ASSERT_EQ(
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request =
        "GET /live.mjpg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), 0),
              static_cast<ssize_t>(request.size()));
    stalled.push_back(fd);  // never read
  }

  MjpegReader viewer(port_, "/live.mjpg");
  ASSERT_EQ(viewer.status(), 200) << viewer.error();
  const auto numbers = ReadParts(viewer, 20);
  ASSERT_EQ(numbers.size(), 20u);
  EXPECT_GT(numbers.back(), numbers.front()) << "the viewer sees new frames";
  // Closed only after the reading is done: closing earlier would end the stalled connections and
  // leave nothing to hold the viewer back.
  for (int fd : stalled) close(fd);
}

TEST_F(LiveStreamTest, TheStreamAsksForThePassword) {
  // This run adds the user, taking the password from its standard input, and ends without serving.
  // The password file therefore exists when Start checks for it.
  ASSERT_EQ(RunPorthaven(install_, {"--passwd", "alice"}, "pw\n").exitCode, 0);
  Start();
  StartCamera(160, 120, 20);
  const auto refused = Request(port_, "GET", "/live.mjpg");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  // FF D8 opens every JPEG file, so its absence shows that the refusal carries no picture.
  EXPECT_EQ(refused->body.find("\xFF\xD8"), std::string::npos);

  // The answer is computed from the challenge in the refused response, so that request has to come
  // first. The uri is part of what is hashed and must match the path requested.
  DigestAnswer answer;
  answer.user = "alice";
  answer.password = "pw";
  answer.uri = "/live.mjpg";
  MjpegReader viewer(
      port_, "/live.mjpg",
      "Authorization: " +
          DigestAuthorization(refused->Header("www-authenticate"), answer) +
          "\r\n");
  ASSERT_EQ(viewer.status(), 200) << viewer.error();
  EXPECT_EQ(ReadParts(viewer, 2).size(), 2u);
}

}  // namespace
}  // namespace porthaven::testing
