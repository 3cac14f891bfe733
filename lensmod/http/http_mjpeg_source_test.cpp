#include "lensmod/http/http_mjpeg_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "lensmod/common/picture_limits.h"
#include "lensmod/testing/loopback_camera.h"

namespace lensmod {
namespace {

using testing::kMultipartAnswer;
using testing::LoopbackCamera;
using testing::SolidJpeg;
using Connection = LoopbackCamera::Connection;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
// Time limits long enough that a loaded machine never reaches them, and the
// short one of the tests about the limit itself, on a clock the test moves:
// the limit passes when the test says, however slow the machine. While the
// clock ticks, each reading moves it on by 1 ms, so the limit passes after
// a known amount of the reader's work (300 readings), not of real time.
constexpr HttpMjpegSource::Limits kPatient{30'000'000};
std::atomic<int64_t> virtualNowUs{0};
std::atomic<bool> virtualClockTicks{false};
int64_t VirtualNowUs() {
  return virtualClockTicks.load() ? virtualNowUs.fetch_add(1000)
                                  : virtualNowUs.load();
}
void PassTheShortLimit() { virtualNowUs += 1'000'000; }
constexpr HttpMjpegSource::Limits kShortLimit{300'000, VirtualNowUs};

std::string ChunkedOf(const std::string& bytes) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return size + bytes + "\r\n";
}

// Red of the frame's first pixel.
int FirstRed(const std::vector<uint8_t>& frame) { return frame[0]; }

class HttpMjpegSourceTest : public ::testing::Test {
 protected:
  void Open(LoopbackCamera& camera, HttpMjpegSource::Limits limits = kPatient) {
    source_ = std::make_unique<HttpMjpegSource>(camera.url(), kWidth, kHeight,
                                                stop_, limits);
    std::string error;
    ASSERT_TRUE(source_->Open(error)) << error;
  }
  ReadResult Read() {
    error_.clear();
    return source_->Read(frame_.data(), error_);
  }
  void Idle(Connection& c) {
    while (!c.stopping() && c.Send("")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::atomic<bool> stop_{false};
  std::unique_ptr<HttpMjpegSource> source_;
  std::vector<uint8_t> frame_ = std::vector<uint8_t>(kWidth * kHeight * 3);
  std::string error_;
};

TEST_F(HttpMjpegSourceTest, ReadsTheCommonKindsOfMjpegStream) {
  const std::string pictures[] = {SolidJpeg(kWidth, kHeight, 250, 0, 0),
                                  SolidJpeg(kWidth, kHeight, 120, 0, 0),
                                  SolidJpeg(kWidth, kHeight, 10, 0, 0)};
  enum class Kind {
    kWithLength,
    kWithoutLength,
    kFfmpegChunked,
    kBareLfWithLength,
    kBareLfWithoutLength,
  };
  for (Kind kind :
       {Kind::kWithLength, Kind::kWithoutLength, Kind::kFfmpegChunked,
        Kind::kBareLfWithLength, Kind::kBareLfWithoutLength}) {
    SCOPED_TRACE(static_cast<int>(kind));
    LoopbackCamera camera([&](int, Connection& c) {
      if (kind == Kind::kBareLfWithLength ||
          kind == Kind::kBareLfWithoutLength) {
        // Every line ends in a bare LF, the answer's too.
        c.Send(
            "HTTP/1.0 200 OK\nContent-Type: multipart/x-mixed-replace; "
            "boundary=frame\n\n");
        for (const auto& p : pictures) {
          std::string part = "--frame\nContent-Type: image/jpeg\n";
          if (kind == Kind::kBareLfWithLength) {
            part += "Content-Length: " + std::to_string(p.size()) + "\n";
          }
          c.Send(part + "\n" + p + "\n");
        }
        c.Send("--frame\n");
      } else if (kind == Kind::kFfmpegChunked) {
        // What `ffmpeg -f mpjpeg -listen 1` sends: no boundary in the
        // headers, chunked parts.
        c.Send(
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
            "Transfer-Encoding: chunked\r\n\r\n");
        c.Send(ChunkedOf("--ffmpeg\r\n"));
        for (const auto& p : pictures) {
          const std::string part =
              "Content-type: image/jpeg\r\nContent-length: " +
              std::to_string(p.size()) + "\r\n\r\n" + p + "\r\n--ffmpeg\r\n";
          // Split across chunks in an awkward place.
          c.Send(ChunkedOf(part.substr(0, 7)) + ChunkedOf(part.substr(7)));
        }
      } else {
        c.Send(kMultipartAnswer);
        for (const auto& p : pictures) {
          c.SendPart(p, kind == Kind::kWithLength);
        }
        c.Send("--frame\r\n");
      }
      Idle(c);
    });
    Open(camera);
    for (int expected : {250, 120, 10}) {
      ASSERT_EQ(Read(), ReadResult::kFrame) << error_;
      EXPECT_NEAR(FirstRed(frame_), expected, 6);
    }
  }
}

// A picture that fits is handed on as the camera sent it, undecoded; one
// larger than the room given is decoded into it; one that does not come
// out at the frame's size is left to the other reader.
TEST_F(HttpMjpegSourceTest, PicturesThatFitAreHandedOnUndecoded) {
  const std::string small = SolidJpeg(kWidth, kHeight, 250, 0, 0);
  const std::string other = SolidJpeg(kWidth, kHeight, 10, 0, 0);
  LoopbackCamera camera([&](int, Connection& c) {
    c.Send(kMultipartAnswer);
    c.SendPart(small);
    c.SendPart(std::string(3000, 'x'));  // not a picture: skipped
    c.SendPart(other);
    c.SendPart(SolidJpeg(kWidth + 8, kHeight, 10, 0, 0));
    Idle(c);
  });
  Open(camera);
  std::vector<uint8_t> out(frame_.size(), 77);
  size_t size = 0;
  ASSERT_EQ(source_->ReadPicture(out.data(), out.size(), size, error_),
            ReadResult::kFrame)
      << error_;
  ASSERT_EQ(size, small.size());
  EXPECT_EQ(std::string(out.begin(), out.begin() + size), small);
  EXPECT_EQ(out[size], 77);  // nothing beyond it was touched

  // Too little room for the picture: decoded instead.
  ASSERT_EQ(source_->ReadPicture(out.data(), other.size() - 1, size, error_),
            ReadResult::kFrame)
      << error_;
  EXPECT_EQ(size, 0u);
  EXPECT_NEAR(FirstRed(out), 10, 6);

  EXPECT_EQ(source_->ReadPicture(out.data(), out.size(), size, error_),
            ReadResult::kFailed);
  EXPECT_TRUE(source_->NeedsOtherReader());
}

// A picture that trickles in, packet by packet, is read whole once it is
// all there; the next picture, of no announced length, is read as well.
TEST_F(HttpMjpegSourceTest, APictureThatTricklesInIsReadWhole) {
  const std::string slow = SolidJpeg(kWidth, kHeight, 200, 0, 0);
  LoopbackCamera camera([&](int, Connection& c) {
    c.Send(kMultipartAnswer);
    c.Send("--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " +
           std::to_string(slow.size()) + "\r\n\r\n");
    for (size_t at = 0; at < slow.size(); at += 100) {
      c.Send(slow.substr(at, 100));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    c.Send("\r\n");
    c.SendPart(SolidJpeg(kWidth, kHeight, 40, 0, 0), /*withLength=*/false);
    c.Send("--frame\r\n");
    Idle(c);
  });
  Open(camera);
  ASSERT_EQ(Read(), ReadResult::kFrame) << error_;
  EXPECT_NEAR(FirstRed(frame_), 200, 6);
  ASSERT_EQ(Read(), ReadResult::kFrame) << error_;
  EXPECT_NEAR(FirstRed(frame_), 40, 6);
}

TEST_F(HttpMjpegSourceTest, PartsThatDoNotDecodeFailTheReadAtThePictureLimit) {
  LoopbackCamera camera([&](int, Connection& c) {
    c.Send(kMultipartAnswer);
    c.SendPart(SolidJpeg(kWidth, kHeight, 200, 0, 0));
    // Then a steady stream of rubbish, in well-formed parts.
    while (c.SendPart(std::string(3000, 'x'))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  Open(camera, kShortLimit);
  ASSERT_EQ(Read(), ReadResult::kFrame) << error_;
  virtualClockTicks = true;
  EXPECT_EQ(Read(), ReadResult::kFailed);
  virtualClockTicks = false;
  EXPECT_EQ(error_,
            "the camera sends JPEGs that cannot be decoded (Not a JPEG file: "
            "starts with 0x78 0x78)");
  EXPECT_FALSE(source_->NeedsOtherReader());
}

// A snapshot address: one picture, then the end, which the capture thread
// takes as a picture to hold.
TEST_F(HttpMjpegSourceTest, ASinglePictureIsReadOnceThenEnds) {
  const std::string picture = SolidJpeg(kWidth, kHeight, 30, 220, 30);
  LoopbackCamera camera([&](int, Connection& c) {
    c.Send("HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
           std::to_string(picture.size()) + "\r\n\r\n" + picture);
  });
  Open(camera);
  ASSERT_EQ(Read(), ReadResult::kFrame) << error_;
  EXPECT_NEAR(frame_[1], 220, 6);
  EXPECT_EQ(Read(), ReadResult::kEnd);
  EXPECT_FALSE(source_->NeedsOtherReader());
}

TEST_F(HttpMjpegSourceTest, OversizedPicturesFailTheConnectionUnread) {
  const size_t limit = MaxPictureBytes(kWidth, kHeight);
  const std::string flood(1 << 16, '\x55');
  struct Case {
    const char* name;
    std::string head;  // after the answer; then the flood, endlessly
    std::string error;
  };
  const Case cases[] = {
      {"announced", "--frame\r\nContent-Length: 2000000000\r\n\r\n",
       TooLargeMessage(2'000'000'000, limit)},
      {"no boundary ever", "--frame\r\n\r\n", "a picture of "},
      {"no boundary at all", "", "a picture of "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackCamera camera([&](int, Connection& connection) {
      connection.Send(kMultipartAnswer);
      if (c.head.empty()) {
        connection.Send("--frame\r\nContent-Length: 5\r\n\r\nxxxxx\r\n");
      } else {
        connection.Send(c.head);
      }
      while (connection.Send(flood)) {
      }
    });
    Open(camera);
    EXPECT_EQ(Read(), ReadResult::kFailed);
    EXPECT_EQ(error_.rfind(c.error, 0), 0u) << error_;
    EXPECT_NE(error_.find("bytes allowed for this frame size"),
              std::string::npos)
        << error_;
    source_->Close();
    // The camera could only fill the picture bound and the sockets' buffers
    // before the module hung up.
    std::vector<size_t> sent;
    for (int i = 0; i < 200 && (sent = camera.SentPerConnection()).empty();
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_LT(sent[0], limit + (32u << 20));
  }
}

TEST_F(HttpMjpegSourceTest, AnswersItCannotReadAreLeftToAnotherReader) {
  struct Case {
    const char* answer;
    bool other;
    const char* error;
  };
  const Case cases[] = {
      {"HTTP/1.0 200 OK\r\nContent-Type: video/mp4\r\n\r\n", true,
       "not an MJPEG stream (video/mp4)"},
      {"HTTP/1.0 302 Found\r\nLocation: /other\r\n\r\n", true,
       "the camera redirects"},
      {"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"x\"\r\n"
       "\r\n",
       true, "the camera wants digest authentication"},
      {"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
       "\r\n",
       false,
       "the camera answered 401 Unauthorized: check the user and password in "
       "the address (http://user:password@host/...)"},
      {"HTTP/1.1 403 Forbidden\r\n\r\n", false,
       "the camera answered 403 Forbidden: check the user and password in the "
       "address (http://user:password@host/...)"},
      {"HTTP/1.0 404 Not Found\r\n\r\n", false,
       "the camera answered 404 Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    LoopbackCamera camera([&](int, Connection& connection) {
      connection.Send(c.answer);
      Idle(connection);
    });
    HttpMjpegSource source(camera.url(), kWidth, kHeight, stop_, kPatient);
    std::string error;
    EXPECT_FALSE(source.Open(error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(source.NeedsOtherReader(), c.other);
  }
}

TEST_F(HttpMjpegSourceTest,
       PicturesOfASizeLibjpegCannotReachGoToAnotherReader) {
  LoopbackCamera camera([&](int, Connection& c) {
    c.Send(kMultipartAnswer);
    c.SendPart(SolidJpeg(50, 40, 200, 0, 0));
    Idle(c);
  });
  Open(camera);
  EXPECT_EQ(Read(), ReadResult::kFailed);
  EXPECT_TRUE(source_->NeedsOtherReader());
}

TEST_F(HttpMjpegSourceTest, UnreachableOrSilentCamerasFailToOpen) {
  {
    // Connected, and silent past the limit.
    LoopbackCamera silent([&](int, Connection& c) {
      PassTheShortLimit();
      Idle(c);
    });
    HttpMjpegSource source(silent.url(), kWidth, kHeight, stop_, kShortLimit);
    std::string error;
    EXPECT_FALSE(source.Open(error));
    EXPECT_EQ(error, "no answer for 300 ms");
  }
  for (const char* url :
       {"http://127.0.0.1:1/cam", "http://[::1/cam", "http://host:port/cam"}) {
    HttpMjpegSource source(url, kWidth, kHeight, stop_, kShortLimit);
    std::string error;
    EXPECT_FALSE(source.Open(error)) << url;
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(source.NeedsOtherReader());
  }
}

}  // namespace
}  // namespace lensmod
