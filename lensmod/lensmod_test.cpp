// The real Lensmod library, loaded by the real loader, reading clips and a
// loopback stream made at test time.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "contract/module_abi.h"
#include "lensmod/common/jpeg_decoder.h"
#include "lensmod/testing/jpeg_writer.h"
#include "lensmod/testing/loopback_camera.h"
#include "lensmod/testing/test_clips.h"
#include "tests/support/installation.h"
#include "tests/support/test_folder.h"

namespace lensmod {
namespace {

using namespace lensmod::testing;
using lensmod::testing::LoopbackCamera;
namespace abi = oculix::abi;

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;

class LensmodModule : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"LENSMOD_SOURCE", "LENSMOD_PACE", "LENSMOD_LOOP"})
      unsetenv(name);
    library_ = dlopen(LENSMOD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    Bind(init_, "InitCamera");
    Bind(uninit_, "UnInitCamera");
    Bind(initForSnap_, "InitForSnap");
    Bind(uninitForSnap_, "UnInitForSnap");
    Bind(fastSnap_, "FastSnap");
    Bind(snapShot_, "SnapShot");
    Bind(getVideoMemory_, "GetVideoMemory");
    Bind(setResolution_, "SetDesiredResolution");
    Bind(setDevice_, "SetDeviceNumber");
    // Optional for oculix, but this module has it.
    Bind(sourceState_, "Lensmod_SourceState");
    Bind(getJpegFrame_, "Lensmod_GetJpegFrame");
  }
  void TearDown() override {
    if (uninit_ != nullptr) {
      uninitForSnap_();
      uninit_();
      setResolution_(640, 480);
      setDevice_(0);
    }
    if (library_ != nullptr) dlclose(library_);
  }
  template <typename Fn>
  void Bind(Fn& slot, const char* name) {
    slot = reinterpret_cast<Fn>(dlsym(library_, name));
    ASSERT_NE(slot, nullptr) << name;
  }
  // The oculix order of calls: the requests, then both inits.
  void Init(const std::string& source, const char* pace = "frame") {
    setenv("LENSMOD_SOURCE", source.c_str(), 1);
    if (pace != nullptr) setenv("LENSMOD_PACE", pace, 1);
    ASSERT_EQ(init_(), 1);
    ASSERT_EQ(initForSnap_(), 1);
  }
  // FastSnap and GetVideoMemory into a buffer of exactly the frame size
  // plus a guard that must stay untouched.
  std::vector<uint8_t> Capture(int width, int height,
                               int32_t* snapped = nullptr) {
    std::vector<uint8_t> frame(size_t(width) * height * 3 + kGuard, kGuardByte);
    const int32_t result = fastSnap_();
    if (snapped != nullptr) *snapped = result;
    getVideoMemory_(frame.data());
    for (size_t i = frame.size() - kGuard; i < frame.size(); ++i) {
      EXPECT_EQ(frame[i], kGuardByte) << "written past the frame at " << i;
    }
    frame.resize(frame.size() - kGuard);
    return frame;
  }
  // Lensmod_SourceState: 1 or 0, and the reason it wrote.
  struct State {
    int32_t real;
    std::string reason;
  };
  State SourceState() {
    char reason[512];
    std::fill(std::begin(reason), std::end(reason), 'x');
    const int32_t real = sourceState_(reason, sizeof reason);
    return {real, reason};
  }
  // Takes frames in the pace of oculix's loop until the state is `real`
  // (and, for 0, the reason is `reason`, unless that is empty): the frame
  // and the state of that take. The bound only keeps a broken module from
  // hanging the test.
  std::pair<std::vector<uint8_t>, State> TakeUntil(int width, int height,
                                                   int32_t real,
                                                   const std::string& reason) {
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      int32_t snapped = -1;
      auto frame = Capture(width, height, &snapped);
      State state = SourceState();
      // The state always describes the frame just handed out.
      EXPECT_EQ(state.real, snapped);
      EXPECT_EQ(state.real == 0, AllGrey(frame, frame.size()));
      if ((state.real == real &&
           (real == 1 || reason.empty() || state.reason == reason)) ||
          std::chrono::steady_clock::now() > giveUp) {
        return {std::move(frame), std::move(state)};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  void ExpectRedLeftBlueRight(const std::vector<uint8_t>& frame, int width,
                              int height) {
    const auto left = MeanColour(frame, width, 0, 0, width / 4, height);
    const auto right =
        MeanColour(frame, width, width * 3 / 4, 0, width, height);
    EXPECT_GT(left.r, 200);
    EXPECT_LT(left.g, 50);
    EXPECT_LT(left.b, 50);
    EXPECT_LT(right.r, 50);
    EXPECT_LT(right.g, 50);
    EXPECT_GT(right.b, 200);
  }

  oculix::testing::TestFolder folder_;
  void* library_ = nullptr;
  abi::InitCameraFn init_ = nullptr;
  abi::UnInitCameraFn uninit_ = nullptr;
  abi::InitForSnapFn initForSnap_ = nullptr;
  abi::UnInitForSnapFn uninitForSnap_ = nullptr;
  abi::FastSnapFn fastSnap_ = nullptr;
  abi::SnapShotFn snapShot_ = nullptr;
  abi::GetVideoMemoryFn getVideoMemory_ = nullptr;
  abi::SetDesiredResolutionFn setResolution_ = nullptr;
  abi::SetDeviceNumberFn setDevice_ = nullptr;
  abi::Lensmod_SourceStateFn sourceState_ = nullptr;
  abi::Lensmod_GetJpegFrameFn getJpegFrame_ = nullptr;
};

struct ClipCase {
  int clipWidth, clipHeight;
  const char* codec;
  int width, height;  // requested; 0 keeps the default 640x480
};

// Every function of the contract can be bound; the module's inside cannot.
TEST_F(LensmodModule, ExportsOnlyTheModuleFunctions) {
#define OCULIX_EXPORT_NAME(need, result, name, parameters) #name,
  for (const char* name : {OCULIX_CAMERA_EXPORTS(OCULIX_EXPORT_NAME)}) {
    EXPECT_NE(dlsym(library_, name), nullptr) << name;
  }
#undef OCULIX_EXPORT_NAME
  EXPECT_EQ(dlsym(library_, "_ZN7lensmod6Camera4SnapEv"), nullptr);
}

TEST_F(LensmodModule, FramesHaveTheRequestedSizeAndColourOrder) {
  const ClipCase cases[] = {
      {640, 480, "mjpeg", 0, 0},       // straight through libjpeg
      {1280, 960, "mjpeg", 640, 480},  // libjpeg's own scaling
      {320, 240, "mjpeg", 640, 480},
      {800, 600, "mjpeg", 320, 240},  // FFmpeg's decoder and swscale
      {640, 480, "mpeg4", 352, 288},
      {400, 300, "mpeg4", 640, 480},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.clipWidth) + "x" +
                 std::to_string(c.clipHeight) + " " + c.codec + " to " +
                 std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::string clip = std::string("clip-") + c.codec + "-" +
                             std::to_string(c.clipWidth) + ".avi";
    MakeClip(clip, RedBlueGraph(c.clipWidth, c.clipHeight, 1),
             {"-c:v", c.codec, "-q:v", "3"});
    const int width = c.width ? c.width : 640;
    const int height = c.height ? c.height : 480;
    if (c.width) {
      ASSERT_EQ(setResolution_(c.width, c.height), 1);
    }
    Init(clip);
    int32_t snapped = 0;
    const auto frame = Capture(width, height, &snapped);
    EXPECT_EQ(snapped, 1);
    ExpectRedLeftBlueRight(frame, width, height);
    uninitForSnap_();
    uninit_();
  }
}

TEST_F(LensmodModule, FramePaceGivesEveryFrameOnceAndLoops) {
  MakeClip("count.avi", CounterGraph(640, 480, 12),
           {"-c:v", "mjpeg", "-q:v", "2"});
  Init("count.avi");
  for (int expected = 0; expected < 30; ++expected) {
    ASSERT_EQ(ReadCounter(Capture(640, 480), 640, 480), expected % 12)
        << "take " << expected;
  }
}

// In real time each FastSnap waits for the next frame of the clip: a caller
// that keeps up sees every frame once, in order.
TEST_F(LensmodModule, RealTimeFastSnapHandsOutEachFrameOnce) {
  MakeClip("count.avi", CounterGraph(320, 240, 40),
           {"-c:v", "mjpeg", "-q:v", "2"});
  ASSERT_EQ(setResolution_(320, 240), 1);
  Init("count.avi", "realtime");
  int previous = ReadCounter(Capture(320, 240), 320, 240);
  ASSERT_GE(previous, 0);
  int skipped = 0;
  for (int take = 0; take < 20; ++take) {
    const int counter = ReadCounter(Capture(320, 240), 320, 240);
    ASSERT_GT(counter, previous) << "take " << take << ": no frame twice";
    skipped += counter - previous - 1;
    previous = counter;
  }
  // A frame may only be missed when this process is not scheduled for a
  // whole frame interval.
  EXPECT_LE(skipped, 1);
}

TEST_F(LensmodModule, ClipWithoutLoopEndsInGreyWithOneMessage) {
  MakeClip("count.avi", CounterGraph(320, 240, 5),
           {"-c:v", "mjpeg", "-q:v", "2"});
  setenv("LENSMOD_LOOP", "0", 1);
  ErrorCapture errors;
  ASSERT_EQ(setResolution_(320, 240), 1);
  Init("count.avi");
  for (int expected : {0, 1, 2, 3, 4}) {
    ASSERT_EQ(ReadCounter(Capture(320, 240), 320, 240), expected);
  }
  for (int i = 0; i < 3; ++i) {
    int32_t snapped = 1;
    EXPECT_TRUE(AllGrey(Capture(320, 240, &snapped), 320 * 240 * 3));
    EXPECT_EQ(snapped, 0);
  }
  uninit_();
  EXPECT_EQ(errors.Finish(),
            "Lensmod: count.avi has ended; grey frames from now on\n");
}

// A source that is not there at start: the first take waits a few seconds
// for it, then oculix calibrates on grey and hears so, once.
TEST_F(LensmodModule, MissingSourcesGiveGreyAndTwoLinesAtStart) {
  const std::string url =
      "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/cam.mjpg";
  const struct {
    std::string source;  // empty for camera 57
    std::string label;
  } cases[] = {
      {"missing.avi", "missing.avi"},
      {url, url},
      {"", "camera 57 (/dev/video57)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ErrorCapture errors;
    if (c.source.empty()) {
      unsetenv("LENSMOD_SOURCE");
      ASSERT_EQ(setDevice_(57), 1);
      ASSERT_EQ(init_(), 1);
    } else {
      Init(c.source, "realtime");
    }
    for (int i = 0; i < 5; ++i) {
      int32_t snapped = 1;
      EXPECT_TRUE(AllGrey(Capture(640, 480, &snapped), 640 * 480 * 3));
      EXPECT_EQ(snapped, 0);
      const State state = SourceState();
      EXPECT_EQ(state.real, 0);
      // The system's own reason follows.
      EXPECT_EQ(state.reason.rfind("cannot open " + c.label + ": ", 0), 0u)
          << state.reason;
      EXPECT_GT(state.reason.size(), ("cannot open " + c.label + ": ").size());
    }
    uninit_();
    const auto lines = oculix::testing::Lines(errors.Finish());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Lensmod: cannot open " + c.label + ": ", 0), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find("; grey frames until it is back"),
              std::string::npos);
    EXPECT_EQ(lines[1], "Lensmod: still no picture from " + c.label +
                            " after 5 seconds; grey frames until it answers");
  }
}

TEST_F(LensmodModule, ReadsAnMjpegStreamServedOnLoopback) {
  MakeClip("clip.avi", RedBlueGraph(640, 480, 2),
           {"-c:v", "mjpeg", "-q:v", "3"});
  const std::string url =
      "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/cam.mjpg";
  oculix::testing::BackgroundProgram server(
      {"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-re",
       "-stream_loop", "-1", "-i", "clip.avi", "-c:v", "copy", "-f", "mpjpeg",
       "-listen", "1", url},
      ".", {});
  Init(url, "realtime");
  // The module keeps retrying until the server listens.
  int32_t snapped = 0;
  std::vector<uint8_t> frame;
  for (int attempt = 0; attempt < 300 && snapped != 1; ++attempt) {
    frame = Capture(640, 480, &snapped);
    if (snapped != 1)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(snapped, 1) << "no picture from " << url;
  ExpectRedLeftBlueRight(frame, 640, 480);
}

// The camera's own JPEG of the frame handed out: the very picture of that
// frame for MJPEG sources, none for other sources and for pictures larger
// than a raw frame.
TEST_F(LensmodModule, GetJpegFrameGivesTheCamerasOwnPictureOfTheFrame) {
  MakeClip("count.avi", CounterGraph(320, 240, 12),
           {"-c:v", "mjpeg", "-q:v", "2"});
  MakeClip("count.mp4", CounterGraph(320, 240, 12),
           {"-c:v", "mpeg4", "-q:v", "2"});
  MakeClip("noise.avi", "color=c=gray:s=320x240:r=10,noise=alls=100:allf=t",
           {"-frames:v", "12", "-c:v", "mjpeg", "-q:v", "2"});
  struct Case {
    const char* source;
    int width, height;
    bool ownJpeg;
  };
  const Case cases[] = {
      {"count.avi", 320, 240, true},
      {"count.mp4", 320, 240, false},
      {"demo", 320, 240, false},
      // 40x30 RGB is 3600 bytes, less than each picture of the clip.
      {"noise.avi", 40, 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + std::string(" at ") + std::to_string(c.width));
    ASSERT_EQ(setResolution_(c.width, c.height), 1);
    Init(c.source);
    std::vector<uint8_t> jpeg(size_t(c.width) * c.height * 3);
    std::vector<uint8_t> decoded(jpeg.size());
    JpegDecoder decoder;
    for (int take = 0; take < 15; ++take) {
      const std::vector<uint8_t> frame = Capture(c.width, c.height);
      const int32_t size =
          getJpegFrame_(jpeg.data(), static_cast<int32_t>(jpeg.size()));
      if (!c.ownJpeg) {
        ASSERT_EQ(size, 0) << "take " << take;
        continue;
      }
      ASSERT_GT(size, 0) << "take " << take;
      ASSERT_EQ(decoder.Decode(jpeg.data(), size_t(size), decoded.data(),
                               c.width, c.height),
                JpegDecoder::Result::kDecoded);
      EXPECT_EQ(ReadCounter(decoded, c.width, c.height),
                ReadCounter(frame, c.width, c.height))
          << "take " << take;
      // Too small a buffer: the size it needs, nothing written.
      std::vector<uint8_t> small(size_t(size) - 1, kGuardByte);
      EXPECT_EQ(getJpegFrame_(small.data(), size - 1), -size);
      EXPECT_TRUE(std::all_of(small.begin(), small.end(),
                              [](uint8_t b) { return b == kGuardByte; }));
    }
    uninitForSnap_();
    uninit_();
  }
}

// An HTTP MJPEG camera's pictures come back byte for byte.
TEST_F(LensmodModule, GetJpegFrameGivesAnHttpCamerasBytesUnchanged) {
  const std::string picture = SolidJpeg(640, 480, 200, 40, 30);
  LoopbackCamera camera([&](int, LoopbackCamera::Connection& c) {
    if (!c.Send(kMultipartAnswer)) return;
    while (c.SendPart(picture)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  Init(camera.url(), "realtime");
  int32_t snapped = 0;
  for (int attempt = 0; attempt < 100 && snapped != 1; ++attempt) {
    Capture(640, 480, &snapped);
  }
  ASSERT_EQ(snapped, 1);
  std::vector<uint8_t> jpeg(640 * 480 * 3);
  const int32_t size =
      getJpegFrame_(jpeg.data(), static_cast<int32_t>(jpeg.size()));
  ASSERT_EQ(size, static_cast<int32_t>(picture.size()));
  EXPECT_EQ(std::string(jpeg.begin(), jpeg.begin() + size), picture);
}

// A camera that turns broken or hostile on its first connection and good
// again on the next: grey, one message, a reconnection, the pictures back.
TEST_F(LensmodModule, BrokenCameraGoesGreyAndComesBack) {
  const std::string good = SolidJpeg(320, 240, 40, 200, 40);
  const std::string flood(1 << 16, '\x33');
  struct Case {
    const char* name;
    std::function<void(LoopbackCamera::Connection&)> attack;
    std::string reason;  // how the message starts after "lost URL: "
  };
  const Case cases[] = {
      {"parts that do not decode",
       [](LoopbackCamera::Connection& c) {
         while (c.SendPart(std::string(20000, 'x'))) {
           std::this_thread::sleep_for(std::chrono::milliseconds(100));
         }
       },
       "the camera sends JPEGs that cannot be decoded (Not a JPEG file: "
       "starts with 0x78 0x78)"},
      {"an oversized part",
       [&](LoopbackCamera::Connection& c) {
         c.Send("--frame\r\nContent-Length: 500000000\r\n\r\n");
         while (c.Send(flood)) {
         }
       },
       "a picture of 500000000 bytes"},
      {"a flood without boundary",
       [&](LoopbackCamera::Connection& c) {
         c.Send("--frame\r\n\r\n");
         while (c.Send(flood)) {
         }
       },
       "a picture of "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first connection sends good pictures until the test has seen
    // one, then attacks; later connections (the module's reconnections)
    // are good for ever.
    std::atomic<bool> attackNow{false};
    LoopbackCamera camera([&](int connection, LoopbackCamera::Connection& s) {
      s.Send(kMultipartAnswer);
      while (connection > 0 || !attackNow.load()) {
        if (!s.SendPart(good)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      c.attack(s);
    });
    ErrorCapture errors;
    ASSERT_EQ(setResolution_(320, 240), 1);
    Init(camera.url(), "realtime");
    // Takes in the pace of oculix's loop, until the frames turn grey or
    // real; the bound only keeps a broken module from hanging the test.
    auto takeUntil = [&](bool grey) {
      const auto giveUp =
          std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (std::chrono::steady_clock::now() < giveUp) {
        if (AllGrey(Capture(320, 240), 320 * 240 * 3) == grey) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      return false;
    };
    ASSERT_TRUE(takeUntil(false)) << "no picture at first";
    attackNow = true;
    ASSERT_TRUE(takeUntil(true)) << "never grey";
    ASSERT_TRUE(takeUntil(false)) << "never back";
    uninit_();
    const auto lines = oculix::testing::Lines(errors.Finish());
    ASSERT_EQ(lines.size(), 2u);
    const std::string lost = "Lensmod: lost " + camera.url() + ": " + c.reason;
    EXPECT_EQ(lines[0].rfind(lost, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("; grey frames until it is back"),
              std::string::npos);
    EXPECT_EQ(lines[1], "Lensmod: " + camera.url() + " is back");
  }
}

// A solid picture in four colours, stored as `kind` says, of the colour
// that ink (c, m, y, k) gives.
std::string SolidCmykJpeg(int width, int height, CmykKind kind,
                          std::array<uint8_t, 4> ink) {
  const uint8_t flip = kind == CmykKind::kPlain ? 0 : 255;
  std::vector<uint8_t> cmyk(size_t(width) * height * 4);
  for (size_t i = 0; i < cmyk.size(); ++i) cmyk[i] = ink[i % 4] ^ flip;
  return CmykJpeg(cmyk.data(), width, height, kind);
}

// Multipart parts made by `part` every 100 ms until the module hangs up.
std::function<void(LoopbackCamera::Connection&)> Stream(
    std::string answer, std::function<std::string()> part) {
  return [=](LoopbackCamera::Connection& c) {
    c.Send(answer);
    while (c.Send(part())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  };
}

std::string PartOf(const std::string& picture) {
  return "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " +
         std::to_string(picture.size()) + "\r\n\r\n" + picture + "\r\n";
}

struct CameraCase {
  const char* name;
  // What the camera does on every connection; null: nothing listens.
  std::function<void(LoopbackCamera::Connection&)> camera;
  int32_t real;
  // For 0, the reason, "URL" standing for the address as messages name it.
  std::string reason;
  // For 1, the colour of the picture.
  double r = 0, g = 0, b = 0;
};

// Names the case in test listings.
void PrintTo(const CameraCase& c, std::ostream* out) { *out << c.name; }

// 200, 78, 0 in RGB.
constexpr std::array<uint8_t, 4> kOrangeInk = {0, 155, 255, 55};

const CameraCase kCameraCases[] = {
    {"Answers401",
     [](LoopbackCamera::Connection& c) {
       c.Send(
           "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic "
           "realm=\"cam\"\r\n\r\n");
     },
     0,
     "cannot open URL: the camera answered 401 Unauthorized: check the user "
     "and password in the address (http://user:password@host/...)"},
    {"Answers403",
     [](LoopbackCamera::Connection& c) {
       c.Send("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
     },
     0,
     "cannot open URL: the camera answered 403 Forbidden: check the user and "
     "password in the address (http://user:password@host/...)"},
    {"RefusesTheConnection", nullptr, 0, "cannot open URL: Connection refused"},
    {"SendsJpegsThatCannotBeDecoded",
     Stream(kMultipartAnswer,
            [] {
              return PartOf(WithPrecision(SolidJpeg(320, 240, 200, 78, 0), 12));
            }),
     0,
     "lost URL: the camera sends JPEGs that cannot be decoded (Unsupported "
     "JPEG data precision 12)"},
    {"SendsBareLfLines",
     Stream("HTTP/1.0 200 OK\nContent-Type: multipart/x-mixed-replace; "
            "boundary=frame\n\n",
            [] {
              const std::string picture = SolidJpeg(320, 240, 200, 78, 0);
              return "--frame\nContent-Type: image/jpeg\nContent-Length: " +
                     std::to_string(picture.size()) + "\n\n" + picture + "\n";
            }),
     1, "", 200, 78, 0},
    {"SendsAdobeCmyk",
     Stream(kMultipartAnswer,
            [] {
              return PartOf(
                  SolidCmykJpeg(320, 240, CmykKind::kAdobe, kOrangeInk));
            }),
     1, "", 200, 78, 0},
    {"SendsYcck",
     Stream(kMultipartAnswer,
            [] {
              return PartOf(
                  SolidCmykJpeg(320, 240, CmykKind::kYcck, kOrangeInk));
            }),
     1, "", 200, 78, 0},
};

class CameraCases : public LensmodModule,
                    public ::testing::WithParamInterface<CameraCase> {};

// What the camera does shows in the state and the frames; its password
// never does.
TEST_P(CameraCases, StateReasonAndFramesFollowTheCamera) {
  const CameraCase& c = GetParam();
  std::unique_ptr<LoopbackCamera> camera;
  std::string address;  // without the scheme
  if (c.camera) {
    camera = std::make_unique<LoopbackCamera>(
        [&](int, LoopbackCamera::Connection& s) { c.camera(s); });
    address = camera->url().substr(7);
  } else {
    address = "127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/cam.mjpg";
  }
  std::string reason = c.reason;
  if (const size_t at = reason.find("URL"); at != std::string::npos) {
    reason.replace(at, 3, "http://***@" + address);
  }
  ASSERT_EQ(setResolution_(320, 240), 1);
  Init("http://alice:secret@" + address, "realtime");
  const auto [frame, state] = TakeUntil(320, 240, c.real, reason);
  uninit_();
  ASSERT_EQ(state.real, c.real) << state.reason;
  EXPECT_EQ(state.reason, reason);
  if (c.real == 1) {
    const auto mean = MeanColour(frame, 320, 0, 0, 320, 240);
    EXPECT_NEAR(mean.r, c.r, 6);
    EXPECT_NEAR(mean.g, c.g, 6);
    EXPECT_NEAR(mean.b, c.b, 6);
  }
  EXPECT_EQ(state.reason.find("secret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, CameraCases, ::testing::ValuesIn(kCameraCases),
                         [](const auto& info) { return info.param.name; });

// A camera lost and then back: the first picture after the loss is flagged
// as real at once, and the return is said as before.
TEST_F(LensmodModule, CameraBackAfterALossIsRealWithItsFirstPicture) {
  const std::string green = SolidJpeg(320, 240, 40, 200, 40);
  const std::string blue = SolidJpeg(320, 240, 40, 40, 200);
  enum Phase { kUp, kDown, kBack };
  std::atomic<int> phase{kUp};
  LoopbackCamera camera([&](int, LoopbackCamera::Connection& c) {
    if (phase == kDown) {
      c.Send("HTTP/1.0 503 Service Unavailable\r\n\r\n");
      return;
    }
    c.Send(kMultipartAnswer);
    const int now = phase;
    while (phase == now && c.SendPart(now == kUp ? green : blue)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  ErrorCapture errors;
  ASSERT_EQ(setResolution_(320, 240), 1);
  Init(camera.url(), "realtime");
  // TakeUntil checks on every take that the state matches the frame.
  auto [up, upState] = TakeUntil(320, 240, 1, "");
  ASSERT_EQ(upState.real, 1);
  EXPECT_GT(MeanColour(up, 320, 0, 0, 320, 240).g, 180);
  phase = kDown;  // the camera hangs up and then refuses
  const auto [down, downState] = TakeUntil(320, 240, 0, "");
  ASSERT_EQ(downState.real, 0);
  const std::string lost =
      "lost " + camera.url() + ": the camera closed the connection";
  const std::string refused = "cannot open " + camera.url() +
                              ": the camera answered 503 Service Unavailable";
  EXPECT_TRUE(downState.reason == lost || downState.reason == refused)
      << downState.reason;
  phase = kBack;
  const auto [back, backState] = TakeUntil(320, 240, 1, "");
  ASSERT_EQ(backState.real, 1);
  EXPECT_GT(MeanColour(back, 320, 0, 0, 320, 240).b, 180);
  uninit_();
  const auto lines = oculix::testing::Lines(errors.Finish());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Lensmod: " + lost + "; grey frames until it is back");
  EXPECT_EQ(lines[1], "Lensmod: " + camera.url() + " is back");
}

// A photo, as a file or from a camera's snapshot address: the picture
// stays, real, and one warning says so.
TEST_F(LensmodModule, ASinglePictureIsHeldWithOneWarning) {
  const std::string picture = SolidJpeg(320, 240, 200, 120, 40);
  folder_.Write("photo.jpg", picture);
  // Served at the frame's size, and at one that libjpeg cannot scale to it.
  const std::string other = SolidJpeg(400, 300, 200, 120, 40);
  auto serve = [](const std::string& jpeg) {
    return [&jpeg](int, LoopbackCamera::Connection& c) {
      c.Send("HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
             std::to_string(jpeg.size()) + "\r\n\r\n" + jpeg);
    };
  };
  LoopbackCamera camera(serve(picture));
  LoopbackCamera otherSize(serve(other));
  for (const std::string& source :
       {std::string("photo.jpg"), camera.url(), otherSize.url()}) {
    SCOPED_TRACE(source);
    ErrorCapture errors;
    ASSERT_EQ(setResolution_(320, 240), 1);
    Init(source, "realtime");
    for (int take = 0; take < 20; ++take) {
      int32_t snapped = 0;
      const auto frame = Capture(320, 240, &snapped);
      ASSERT_EQ(snapped, 1) << "take " << take;
      EXPECT_NEAR(MeanColour(frame, 320, 0, 0, 320, 240).r, 200, 6);
      EXPECT_EQ(SourceState().real, 1);
    }
    uninit_();
    EXPECT_EQ(errors.Finish(),
              "Lensmod: " + source +
                  " is a single picture, not a video: it stays the view and "
                  "no movement can show in it; name a camera, a stream or a "
                  "clip\n");
  }
  // Read once, not fetched again and again (the other size: once by
  // libjpeg's reader, once by FFmpeg's).
  EXPECT_EQ(camera.SentPerConnection().size(), 1u);
  EXPECT_EQ(otherSize.SentPerConnection().size(), 2u);
}

TEST_F(LensmodModule, SourceStateWritesWithinTheGivenSize) {
  char reason[64];
  std::fill(std::begin(reason), std::end(reason), 'x');
  EXPECT_EQ(sourceState_(reason, 0), 0);
  EXPECT_EQ(reason[0], 'x') << "nothing written into no room";
  EXPECT_EQ(sourceState_(nullptr, 64), 0);
  EXPECT_EQ(sourceState_(reason, sizeof reason), 0);
  EXPECT_STREQ(reason, "the camera is not started");
  // Cut to the room given, never inside a character.
  Init("/nonexistent/\xC3\xA9t\xC3\xA9.avi", "realtime");
  std::fill(std::begin(reason), std::end(reason), 'x');
  EXPECT_EQ(sourceState_(reason, 41), 0);
  EXPECT_STREQ(reason, "no picture taken yet from /nonexistent/");
  EXPECT_EQ(reason[40], 'x');
  EXPECT_EQ(sourceState_(reason, 1), 0);
  EXPECT_STREQ(reason, "");
}

TEST_F(LensmodModule, DemoSceneIsACalmRoomAtFirst) {
  ASSERT_EQ(setResolution_(320, 240), 1);
  Init("demo");
  const auto first = Capture(320, 240);
  EXPECT_FALSE(AllGrey(first, first.size()));
  for (int i = 0; i < 20; ++i) {
    const auto next = Capture(320, 240);
    EXPECT_NE(next, first);  // sensor noise
    size_t large = 0;
    for (size_t b = 0; b < next.size(); ++b) {
      large += std::abs(int(next[b]) - int(first[b])) > 20;
    }
    EXPECT_LT(large, next.size() / 1000);
  }
}

TEST_F(LensmodModule, CallsInAnyOrderAreSafe) {
  EXPECT_EQ(uninit_(), 1);  // without Init
  EXPECT_EQ(uninitForSnap_(), 1);
  EXPECT_EQ(fastSnap_(), 0);
  EXPECT_TRUE(AllGrey(Capture(640, 480), 640 * 480 * 3));
  EXPECT_EQ(getVideoMemory_(nullptr), 0);
  // Sizes out of range change nothing.
  for (auto [w, h] :
       {std::pair{0, 480}, {640, 0}, {-640, 480}, {100000, 10}, {8192, 8192}}) {
    EXPECT_EQ(setResolution_(w, h), 0) << w << "x" << h;
  }
  EXPECT_EQ(setDevice_(-1), 0);
  // Repeated inits and uninits, with a new size in between.
  for (auto [w, h] : {std::pair{320, 240}, {176, 144}, {320, 240}}) {
    ASSERT_EQ(setResolution_(w, h), 1);
    Init("demo");
    EXPECT_EQ(init_(), 1);  // a second Init keeps the running camera
    int32_t snapped = 0;
    EXPECT_FALSE(AllGrey(Capture(w, h, &snapped), size_t(w) * h * 3));
    EXPECT_EQ(snapped, 1);
    EXPECT_EQ(snapShot_(), 1);
    EXPECT_EQ(uninitForSnap_(), 1);
    EXPECT_EQ(uninit_(), 1);
    EXPECT_EQ(uninit_(), 1);
  }
}

TEST_F(LensmodModule, RefusedSizeWritesNothingIntoTheCallersBuffer) {
  // The caller sized its buffer for the size it asked for, not for ours.
  for (auto [w, h] : {std::pair{10000, 1}, {0, 0}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    EXPECT_EQ(setResolution_(w, h), 0);
    Init("demo");
    std::vector<uint8_t> frame(size_t(w) * h * 3 + kGuard, kGuardByte);
    EXPECT_EQ(getVideoMemory_(frame.data()), 0);
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(),
                            [](uint8_t b) { return b == kGuardByte; }));
    EXPECT_EQ(uninit_(), 1);
  }
  // A size it can deliver ends the refusal.
  ASSERT_EQ(setResolution_(160, 120), 1);
  Init("demo");
  EXPECT_FALSE(AllGrey(Capture(160, 120), 160 * 120 * 3));
}

TEST_F(LensmodModule, NewSizeWhileRunningChangesTheFramesAtOnce) {
  Init("demo");
  EXPECT_FALSE(AllGrey(Capture(640, 480), 640 * 480 * 3));
  ASSERT_EQ(setResolution_(160, 120), 1);
  int32_t snapped = 0;
  EXPECT_FALSE(AllGrey(Capture(160, 120, &snapped), 160 * 120 * 3));
  EXPECT_EQ(snapped, 1);
}

TEST_F(LensmodModule, UninitStopsAStreamThatIsStillSending) {
  MakeClip("clip.avi", RedBlueGraph(640, 480, 1),
           {"-c:v", "mjpeg", "-q:v", "3"});
  Init("clip.avi", "realtime");
  EXPECT_EQ(fastSnap_(), 1);
  EXPECT_EQ(uninit_(), 1);
  EXPECT_EQ(fastSnap_(), 0);
  EXPECT_TRUE(AllGrey(Capture(640, 480), 640 * 480 * 3));
}

}  // namespace
}  // namespace lensmod
