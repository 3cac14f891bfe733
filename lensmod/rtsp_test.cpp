// The real Lensmod library, loaded as oculix loads it, watching and
// recording GStreamer's RTSP server on loopback.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "contract/module_abi.h"
#include "lensmod/testing/rtsp_camera.h"
#include "lensmod/testing/test_clips.h"
#include "tests/support/test_folder.h"
#include "tests/support/waiting.h"

namespace lensmod {
namespace {

using namespace lensmod::testing;
namespace abi = oculix::abi;

class RtspModule : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"LENSMOD_SOURCE", "LENSMOD_PACE", "LENSMOD_LOOP", "LENSMOD_RECORD"})
      unsetenv(name);
    library_ = dlopen(LENSMOD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    Bind(init_, "InitCamera");
    Bind(uninit_, "UnInitCamera");
    Bind(fastSnap_, "FastSnap");
    Bind(getVideoMemory_, "GetVideoMemory");
    Bind(setResolution_, "SetDesiredResolution");
    Bind(sourceState_, "Lensmod_SourceState");
    Bind(recordClip_, "Lensmod_RecordClip");
  }
  void TearDown() override {
    if (uninit_ != nullptr) uninit_();
    if (setResolution_ != nullptr) setResolution_(640, 480);
    unsetenv("LENSMOD_RECORD");
    if (library_ != nullptr) dlclose(library_);
  }
  template <typename Fn>
  void Bind(Fn& slot, const char* name) {
    slot = reinterpret_cast<Fn>(dlsym(library_, name));
    ASSERT_NE(slot, nullptr) << name;
  }
  void Start(int width, int height, const std::string& source) {
    width_ = width;
    height_ = height;
    ASSERT_EQ(setResolution_(width, height), 1);
    setenv("LENSMOD_SOURCE", source.c_str(), 1);
    ASSERT_EQ(init_(), 1);
  }
  struct Take {
    bool real = false;
    std::string reason;
    std::vector<uint8_t> frame;
  };
  // One take in the pace of oculix's loop.
  Take Snap() {
    Take take;
    take.frame.assign(size_t(width_) * height_ * 3, 0);
    const int32_t snapped = fastSnap_();
    getVideoMemory_(take.frame.data());
    char reason[512] = {};
    take.real = sourceState_(reason, sizeof reason) == 1;
    take.reason = reason;
    EXPECT_EQ(take.real, snapped == 1);
    EXPECT_EQ(!take.real, AllGrey(take.frame, take.frame.size()));
    return take;
  }
  // Takes until a real picture (or grey, with `real` false); the bound
  // only keeps a broken module from hanging the test.
  Take SnapUntil(bool real) {
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      Take take = Snap();
      if (take.real == real || std::chrono::steady_clock::now() > giveUp)
        return take;
    }
  }
  // videotestsrc's SMPTE bars across the top: white, yellow, ... blue.
  void ExpectBars(const std::vector<uint8_t>& frame) {
    const int bar = width_ / 7;
    auto mean = [&](int index) {
      return MeanColour(frame, width_, index * bar + bar / 4, height_ / 10,
                        index * bar + bar * 3 / 4, height_ / 2);
    };
    const Mean white = mean(0), yellow = mean(1), blue = mean(6);
    EXPECT_GT(white.r, 140);
    EXPECT_GT(white.g, 140);
    EXPECT_GT(white.b, 140);
    EXPECT_GT(yellow.r, 140);
    EXPECT_GT(yellow.g, 140);
    EXPECT_LT(yellow.b, 70);
    EXPECT_LT(blue.r, 70);
    EXPECT_LT(blue.g, 70);
    EXPECT_GT(blue.b, 140);
  }

  oculix::testing::TestFolder folder_;
  void* library_ = nullptr;
  int width_ = 640;
  int height_ = 480;
  abi::InitCameraFn init_ = nullptr;
  abi::UnInitCameraFn uninit_ = nullptr;
  abi::FastSnapFn fastSnap_ = nullptr;
  abi::GetVideoMemoryFn getVideoMemory_ = nullptr;
  abi::SetDesiredResolutionFn setResolution_ = nullptr;
  abi::Lensmod_SourceStateFn sourceState_ = nullptr;
  abi::Lensmod_RecordClipFn recordClip_ = nullptr;
};

TEST_F(RtspModule, MainStreamAndSubstreamComeAtTheRequestedSize) {
  RtspCamera server(
      {"/main=h264:1280x720", "/sub=h264:320x180", "/h265=h265:640x360"});
  struct Case {
    const char* mount;
    int width, height;
  };
  const Case cases[] = {
      {"/sub", 640, 480},   // scaled up, another shape
      {"/main", 320, 240},  // scaled down
      {"/h265", 640, 360},  // the stream's own size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mount);
    Start(c.width, c.height, server.Url(c.mount));
    const Take take = SnapUntil(true);
    ASSERT_TRUE(take.real) << take.reason;
    ExpectBars(take.frame);
    uninit_();
  }
}

TEST_F(RtspModule, ACameraThatRebootsWithAnotherCodecComesBack) {
  RtspCamera server({"/cam=h264:320x240"});
  ErrorCapture errors;
  Start(320, 240, server.Url("/cam"));
  ASSERT_TRUE(SnapUntil(true).real);
  server.Stop();
  const Take lost = SnapUntil(false);
  ASSERT_FALSE(lost.real);
  EXPECT_EQ(lost.reason.rfind("lost " + server.Url("/cam") + ": ", 0), 0u)
      << lost.reason;
  server.Start({"/cam=h265:640x360"});
  const Take back = SnapUntil(true);
  ASSERT_TRUE(back.real) << back.reason;
  ExpectBars(back.frame);
  uninit_();
  const std::string said = errors.Finish();
  EXPECT_NE(said.find(server.Url("/cam") + " is back"), std::string::npos)
      << said;
}

// Cells of 8 pixels across the middle row of checkers-8 at full size; 16
// once the camera halved its resolution (the frame keeps its size).
int CellsAcross(const std::vector<uint8_t>& frame, int width, int height) {
  const size_t row = size_t(height / 2) * size_t(width) * 3;
  int cells = 1;
  bool bright = frame[row + 1] > 128;
  for (int x = 1; x < width; ++x) {
    const bool now = frame[row + size_t(x) * 3 + 1] > 128;
    if (now != bright) ++cells;
    bright = now;
  }
  return cells;
}

TEST_F(RtspModule, AStreamThatChangesResolutionKeepsTheFrameSize) {
  RtspCamera server({"/cam=h264:640x360:10:10:checkers-8"});
  Start(640, 360, server.Url("/cam"));
  Take take = SnapUntil(true);
  ASSERT_TRUE(take.real) << take.reason;
  EXPECT_EQ(CellsAcross(take.frame, 640, 360), 80);
  server.SwitchSize();
  // Every frame stays a picture of the camera's until the coarser cells
  // show; the bound only keeps a broken module from hanging the test.
  const auto giveUp =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int cells = 80;
  while (cells != 40 && std::chrono::steady_clock::now() < giveUp) {
    take = Snap();
    ASSERT_TRUE(take.real) << take.reason;
    cells = CellsAcross(take.frame, 640, 360);
  }
  EXPECT_EQ(cells, 40);
  for (int i = 0; i < 10; ++i) {
    take = Snap();
    ASSERT_TRUE(take.real) << take.reason;
    EXPECT_EQ(CellsAcross(take.frame, 640, 360), 40);
  }
}

TEST_F(RtspModule, ThePasswordIsNeverShown) {
  RtspCamera server({"/cam=h264:320x240"}, {"--auth", "bob:s3cret"});
  ErrorCapture errors;
  Start(320, 240, server.Url("/cam", "bob:wrong"));
  ASSERT_TRUE(oculix::testing::WaitUntil(
      [&] { return errors.SoFar().find("cannot open") != std::string::npos; }));
  const Take refused = Snap();
  EXPECT_FALSE(refused.real);
  uninit_();
  Start(320, 240, server.Url("/cam", "bob:s3cret"));
  EXPECT_TRUE(SnapUntil(true).real);
  uninit_();
  const std::string text = errors.Finish() + refused.reason;
  EXPECT_NE(text.find("Unauthorized"), std::string::npos) << text;
  EXPECT_NE(text.find("rtsp://***@127.0.0.1"), std::string::npos) << text;
  EXPECT_EQ(text.find("wrong"), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}

// What ffprobe says of a clip: "codec,width,height" of its video, the
// key frame flag of its first frame and its duration in seconds.
struct Probe {
  std::string stream;
  bool firstIsKey = false;
  double seconds = 0;
};

Probe ProbeClip(const std::string& path) {
  Probe probe;
  auto run = oculix::testing::RunProgram(
      {"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0",
       "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0",
       path},
      ".");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  probe.stream = run.out.substr(0, run.out.find('\n'));
  run = oculix::testing::RunProgram(
      {"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0",
       "-read_intervals", "%+#1", "-show_entries", "frame=key_frame", "-of",
       "csv=p=0", path},
      ".");
  probe.firstIsKey = run.out.rfind("1", 0) == 0;
  run = oculix::testing::RunProgram(
      {"/usr/bin/ffprobe", "-v", "error", "-show_entries", "format=duration",
       "-of", "csv=p=0", path},
      ".");
  probe.seconds = std::atof(run.out.c_str());
  return probe;
}

TEST_F(RtspModule, AlarmClipsCopyTheCamerasOwnVideo) {
  RtspCamera server({"/main=h264:1280x720:10:20", "/sub=h264:320x180",
                     "/h265=h265:640x360:10:20"});
  struct Case {
    const char* name;
    const char* watched;
    const char* recorded;  // LENSMOD_RECORD; null: none
    const char* stream;    // as ffprobe names the clip's video
  };
  const Case cases[] = {
      {"substream watched, main stream recorded", "/sub", "/main",
       "h264,1280,720"},
      {"one H.265 stream", "/h265", nullptr, "hevc,640,360"},
      {"H.265 main stream recorded", "/sub", "/h265", "hevc,640,360"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.recorded != nullptr) {
      setenv("LENSMOD_RECORD", server.Url(c.recorded).c_str(), 1);
    } else {
      unsetenv("LENSMOD_RECORD");
    }
    const std::string path = folder_.path() + "/" + c.name + ".mp4";
    Start(320, 240, server.Url(c.watched));
    ASSERT_TRUE(SnapUntil(true).real);
    // More than the pre-roll of pictures (10 a second) before the alarm.
    for (int i = 0; i < 70; ++i) Snap();
    ASSERT_EQ(recordClip_(path.c_str(), 5000, 3000, 120000), 1);
    const auto alarm = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) Snap();
    // More movement: the clip runs 3 s past this call, not the first.
    ASSERT_EQ(recordClip_(path.c_str(), 5000, 3000, 120000), 1);
    const double moving =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - alarm)
            .count();
    ASSERT_TRUE(oculix::testing::WaitUntil(
        [&] { return folder_.Exists(std::string(c.name) + ".mp4"); },
        std::chrono::seconds(60)));
    // Once over, the clip is never written again under its name.
    EXPECT_EQ(recordClip_(path.c_str(), 5000, 3000, 120000), 0);
    uninit_();
    EXPECT_FALSE(folder_.Exists(std::string(c.name) + ".mp4.part"));
    const Probe probe = ProbeClip(path);
    EXPECT_EQ(probe.stream, c.stream);
    EXPECT_TRUE(probe.firstIsKey);
    // 5 to 7 s back to a key frame (one every 2 s), the movement, 3 s
    // after it; give or take a frame at either end. The clip's length is
    // the camera's own time, which the test camera lets fall behind the
    // clock on a loaded machine: the movement, measured on the clock, only
    // bounds it from above.
    EXPECT_GE(probe.seconds, 5 + 3 - 0.2);
    EXPECT_LE(probe.seconds, 7 + moving + 3 + 0.5);
    // The index first, so a browser plays it before it has it all.
    const std::string bytes = folder_.Read(std::string(c.name) + ".mp4");
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
  }
}

TEST_F(RtspModule, SourcesWithoutCompressedVideoLeaveClipsToOculix) {
  Start(320, 240, "demo");
  Snap();
  const std::string path = folder_.path() + "/demo.mp4";
  EXPECT_EQ(recordClip_(path.c_str(), 5000, 1000, 120000), 0);
  uninit_();
  // An MJPEG-free but unreachable camera: nothing received, nothing to copy.
  Start(320, 240,
        "rtsp://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/none");
  EXPECT_EQ(recordClip_(path.c_str(), 5000, 1000, 120000), 0);
  EXPECT_EQ(recordClip_("", 5000, 1000, 120000), 0);
  EXPECT_FALSE(folder_.Exists("demo.mp4"));
}

}  // namespace
}  // namespace lensmod
