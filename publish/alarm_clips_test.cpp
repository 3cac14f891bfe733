#include "publish/alarm_clips.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "jpeg/jpeg_encoder.h"
#include "publish/alarm_record.h"
#include "publish/alarm_time.h"
#include "publish/clip_encoder.h"
#include "tests/support/clip_frames.h"
#include "tests/support/test_folder.h"

namespace oculix {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 120;
constexpr uint32_t kCycleMs = 100;

// The calm room: a blue-grey wall. A person: a red block in the middle.
std::vector<uint8_t> RoomJpeg(bool person) {
  std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t* pixel = &rgb[(size_t{y} * kWidth + x) * 3];
      const bool inside = person && x >= 40 && x < 120 && y >= 20 && y < 100;
      pixel[0] = inside ? 220 : 70;
      pixel[1] = inside ? 30 : 90;
      pixel[2] = inside ? 30 : 120;
    }
  }
  std::vector<uint8_t> jpeg;
  std::string error;
  EXPECT_TRUE(
      jpeg::EncodeToMemory({rgb.data(), kWidth, kHeight}, 90, jpeg, error))
      << error;
  return jpeg;
}

bool ShowsPerson(const std::vector<uint8_t>& rgb, uint32_t width,
                 uint32_t height) {
  const double red = testing::MeanChannel(
      rgb, width, 0, width * 3 / 8, height / 3, width * 5 / 8, height * 2 / 3);
  return red > 150;
}

bool ShowsCalmRoom(const std::vector<uint8_t>& rgb, uint32_t width,
                   uint32_t height) {
  const double red = testing::MeanChannel(rgb, width, 0, 0, 0, width, height);
  const double blue = testing::MeanChannel(rgb, width, 2, 0, 0, width, height);
  return red < 90 && blue > 100;
}

class AlarmClipsTest : public ::testing::Test {
 protected:
  AlarmClipsTest() {
    fs::create_directories("public_html");
    EXPECT_TRUE(ClipEncoder::Load()) << ClipEncoder::Load().reason();
  }

  std::unique_ptr<AlarmClips> MakeClips(ClipLimits limits = {}) {
    return std::make_unique<AlarmClips>(
        folder_, memory_, kWidth, kHeight,
        [this](const Status& outcome) { outcomes.push_back(outcome); }, limits);
  }

  // The monitor's cycles from `fromMs` until `toMs`: a frame into the
  // memory, and the alarm response while the person is in the room.
  void Run(AlarmClips& clips, uint32_t fromMs, uint32_t toMs,
           bool person = false, const std::string& stem = "") {
    for (uint32_t t = fromMs; t < toMs; t += kCycleMs) {
      const std::vector<uint8_t>& jpeg = person ? personJpeg_ : calmJpeg_;
      memory_.Add(kStart + t, jpeg.data(), jpeg.size());
      if (person) paths.push_back(clips.AlarmSeen(stem, kStart + t));
    }
  }

  std::string Page() const { return folder.Read("public_html/alarms.html"); }

  // The disk as the clip writer sees it from now on: `free` of 10 GB.
  void SetFreeBytes(uint64_t free) {
    freeBytes_ = free;
    folder_.SetSpaceQuery([this](const std::string&) {
      return std::optional<DiskSpace>(
          DiskSpace{freeBytes_.load(), 10ull << 30});
    });
  }

  // A tick near its wrap, which clips must survive.
  static constexpr uint32_t kStart = 0xFFFFC000u;
  testing::TestFolder folder;
  std::vector<Status> outcomes;  // read after Flush
  std::vector<std::string> paths;

 private:
  AlarmFolder folder_{NativeSystemCalls(), "public_html", {}};
  std::atomic<uint64_t> freeBytes_{0};
  RecentFrames memory_{
      {.bytes = 4 << 20, .frames = 400, .frameBytes = 1 << 20}};
  const std::vector<uint8_t> calmJpeg_ = RoomJpeg(false);
  const std::vector<uint8_t> personJpeg_ = RoomJpeg(true);
};

// The clip starts in the calm room 5 s before the alarm, shows the person,
// and ends in the calm room 10 s after the last movement; it is listed on
// the page only once it is complete.
TEST_F(AlarmClipsTest, ClipRunsFromTheCalmBeforeToTheCalmAfter) {
  auto clips = MakeClips();
  const std::string stem = "20261217-031502-123";
  Run(*clips, 0, 20'000);                   // 20 s of calm
  Run(*clips, 20'000, 23'000, true, stem);  // 3 s of movement
  Run(*clips, 23'000, 30'000);              // 7 s of calm so far
  ASSERT_FALSE(paths.empty());
  const std::string path = paths.front();
  for (const std::string& p : paths) EXPECT_EQ(p, path);
  EXPECT_EQ(fs::path(path).filename().string(), stem + ".mp4");
  EXPECT_TRUE(fs::path(path).is_absolute());
  // Still being written: not there under its name, not on any page.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_THAT(Page(), Not(HasSubstr(".mp4")));

  Run(*clips, 30'000, 34'000);  // past 10 s after the last movement
  clips->Flush();
  ASSERT_EQ(outcomes.size(), 1u);
  ASSERT_TRUE(outcomes[0]) << outcomes[0].reason();
  ASSERT_TRUE(fs::exists(path));
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  EXPECT_THAT(Page(), HasSubstr("alarms/" + stem + ".mp4"));

  // H.264 that phones play, its index before its frames so that playing
  // starts with the first bytes.
  EXPECT_TRUE(testing::IndexFirst(path)) << testing::BoxesText(path);
  const testing::ClipFrames clip = testing::DecodeClip(path);
  ASSERT_TRUE(clip.error.empty()) << clip.error;
  EXPECT_EQ(clip.codec, "h264");
  EXPECT_EQ(clip.profile, "Constrained Baseline");
  EXPECT_EQ(clip.pixelFormat, "yuv420p");
  EXPECT_EQ(clip.width, kWidth);
  EXPECT_EQ(clip.height, kHeight);
  // 15 s at 10 frames a second to 22.9 s after the alarm's start: frames
  // from 15 s to 32.9 s of the run.
  ASSERT_GE(clip.frames.size(), 170u);
  ASSERT_EQ(clip.seconds.size(), clip.frames.size());
  EXPECT_NEAR(clip.seconds.back() - clip.seconds.front(), 17.9, 0.15);
  EXPECT_NEAR(clip.duration, 18.0, 0.2);
  for (size_t i = 0; i < clip.frames.size(); ++i) {
    const double at = 15.0 + clip.seconds[i] - clip.seconds.front();
    const bool during = at > 20.05 && at < 22.95;
    const bool calm = at < 19.95 || at > 23.05;
    if (during) {
      EXPECT_TRUE(ShowsPerson(clip.frames[i], clip.width, clip.height))
          << "frame at " << at << " s";
    }
    if (calm) {
      EXPECT_TRUE(ShowsCalmRoom(clip.frames[i], clip.width, clip.height))
          << "frame at " << at << " s";
    }
  }
}

// Movement that goes on is cut at the longest clip; the next alarm
// response after that starts a clip of its own.
TEST_F(AlarmClipsTest, ALongAlarmIsCutAtTheLongestClip) {
  auto clips =
      MakeClips({.beforeMs = 1000, .afterMs = 2000, .longestMs = 6000});
  // The alarm's picture changes every second, and so does the stem that a
  // new clip would take.
  auto stemAt = [](uint32_t second) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "20261217-0315%02u-000", second);
    return std::string(stem);
  };
  Run(*clips, 0, 2'000);
  for (uint32_t second = 2; second < 10; ++second) {
    Run(*clips, second * 1000, second * 1000 + 1000, true, stemAt(second));
  }
  Run(*clips, 10'000, 13'000);
  clips->Flush();
  ASSERT_FALSE(outcomes.empty());
  for (const Status& outcome : outcomes) {
    EXPECT_TRUE(outcome) << outcome.reason();
  }
  EXPECT_EQ(paths.front(),
            fs::absolute("public_html/alarms/" + stemAt(2) + ".mp4").string());
  for (const std::string& path :
       std::set<std::string>(paths.begin(), paths.end())) {
    const testing::ClipFrames clip = testing::DecodeClip(path);
    ASSERT_TRUE(clip.error.empty()) << path << ": " << clip.error;
    EXPECT_LE(clip.seconds.back() - clip.seconds.front(), 6.0) << path;
  }

  // Once the alarm is over, the next one has a clip of its own.
  paths.clear();
  Run(*clips, 13'000, 14'000, true, stemAt(13));
  Run(*clips, 14'000, 17'000);
  clips->Flush();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(fs::path(paths.front()).filename().string(), stemAt(13) + ".mp4");
  EXPECT_TRUE(fs::exists(paths.front()));
}

// A camera that copies its own video writes the clip itself: the alarm and
// every movement until `afterMs` past the last one name that clip to it,
// and nothing is encoded. When the camera cannot copy, the clip is encoded.
TEST_F(AlarmClipsTest, ACameraThatCopiesItsVideoWritesTheClipItself) {
  auto clips =
      MakeClips({.beforeMs = 5000, .afterMs = 2000, .longestMs = 60000});
  std::vector<std::string> asked;
  bool camera_copies = true;
  clips->SetCopier([&](const std::string& path, const ClipLimits& limits) {
    asked.push_back(path);
    EXPECT_EQ(limits.beforeMs, 5000u);
    EXPECT_EQ(limits.afterMs, 2000u);
    EXPECT_EQ(limits.longestMs, 60000u);
    return camera_copies;
  });
  auto copied = [](const std::string& stem) {
    return fs::absolute("public_html/alarms/" + stem + kCopiedClipSuffix)
        .string();
  };
  Run(*clips, 0, 2'000);
  Run(*clips, 2'000, 3'000, true, "A");  // ten alarm responses
  clips->MovementSeen(kStart + 4'500);   // a hold-off's movement
  Run(*clips, 3'000, 7'000);
  EXPECT_EQ(asked, std::vector<std::string>(11, copied("A")));
  EXPECT_EQ(paths, std::vector<std::string>(10, copied("A")));

  // 2 s after the last movement the clip is over: a new one, its own name.
  asked.clear();
  paths.clear();
  clips->MovementSeen(kStart + 6'600);  // no clip goes on: nobody asked
  Run(*clips, 7'000, 7'100, true, "B");
  EXPECT_EQ(asked, std::vector<std::string>{copied("B")});
  EXPECT_EQ(paths, std::vector<std::string>{copied("B")});

  // The camera cannot copy any more (its stream is down): neither the
  // clip under way nor a new one; the clip is encoded.
  camera_copies = false;
  asked.clear();
  paths.clear();
  Run(*clips, 7'100, 7'200, true, "C");
  EXPECT_EQ(asked, (std::vector<std::string>{copied("B"), copied("C")}));
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(fs::path(paths[0]).filename().string(),
            std::string("C") + kAlarmClipSuffix);
  Run(*clips, 7'200, 10'000);
  clips->Flush();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0]) << outcomes[0].reason();
  EXPECT_TRUE(fs::exists(paths[0]));
  EXPECT_FALSE(fs::exists(copied("A")));  // the camera's to write, not ours
}

// Every frame given is in the clip, and shows for a while, the last too: a
// clip of one frame (oculix stopped just after the alarm) still shows it.
// Odd sizes lose their last column or row, as H.264 in 4:2:0 needs.
TEST_F(AlarmClipsTest, TheEncoderKeepsEveryFrameAtAnEvenSize) {
  const struct {
    int frames;
    uint32_t width, height;
  } cases[] = {{1, kWidth, kHeight}, {3, kWidth, kHeight}, {2, 101, 75}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames of " +
                 std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::string path = folder.path() + "/one.mp4";
    std::FILE* file = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    ClipEncoder encoder;
    ASSERT_TRUE(encoder.Open(file, c.width, c.height));
    std::vector<uint8_t> jpeg = RoomJpeg(true);
    const size_t size = jpeg.size();
    jpeg.resize(size + kClipJpegPadding, 0);
    for (int i = 0; i < c.frames; ++i) {
      EXPECT_TRUE(encoder.AddJpeg(jpeg.data(), size, i * 100));
    }
    const Status finished = encoder.Finish();
    std::fclose(file);
    ASSERT_TRUE(finished) << finished.reason();
    EXPECT_TRUE(testing::IndexFirst(path)) << testing::BoxesText(path);
    const testing::ClipFrames clip = testing::DecodeClip(path);
    ASSERT_TRUE(clip.error.empty()) << clip.error;
    EXPECT_EQ(clip.width, c.width & ~1u);
    EXPECT_EQ(clip.height, c.height & ~1u);
    EXPECT_EQ(clip.frames.size(), static_cast<size_t>(c.frames));
    EXPECT_NEAR(clip.duration, 0.1 * c.frames, 0.01);
    for (const auto& frame : clip.frames) {
      EXPECT_TRUE(ShowsPerson(frame, clip.width, clip.height));
    }
  }
}

// While it is in force, files of the process cannot grow past `bytes`, as
// on a disk that fills there: writes past it fail (EFBIG) instead of
// raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, saved_.rlim_max};
    active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  bool active() const { return active_; }

 private:
  rlimit saved_{};
  void (*oldHandler_)(int) = SIG_DFL;
  bool active_ = false;
};

// The disk fills while a clip is written: in the frames, or in the second
// pass that moves them along to put the index first (the file grows by the
// index there). Either way the outcome says why, the half clip is gone, and
// the page never lists it.
TEST_F(AlarmClipsTest, AClipCutByAFullDiskIsNeitherKeptNorListed) {
  auto clips =
      MakeClips({.beforeMs = 1000, .afterMs = 2000, .longestMs = 60000});
  uint32_t at = 0;
  auto alarm = [&](const std::string& stem) {
    paths.clear();
    Run(*clips, at, at + 2000);
    Run(*clips, at + 2000, at + 3000, true, stem);
    Run(*clips, at + 3000, at + 6000);
    clips->Flush();
    at += 6000;
    return paths.empty() ? std::string() : paths.front();
  };
  // A whole clip first, to learn its size and its index's.
  const std::string whole = alarm("20261217-031500-000");
  ASSERT_EQ(outcomes.size(), 1u);
  ASSERT_TRUE(outcomes[0]) << outcomes[0].reason();
  const uintmax_t size = fs::file_size(whole);
  const testing::ClipFrames frames = testing::DecodeClip(whole);
  ASSERT_TRUE(frames.error.empty()) << frames.error;
  ASSERT_GT(frames.frames.size(), 30u);
  // The index gives each frame's size in 4 bytes, among much else: a limit
  // 2 bytes a frame under the whole size lets all the frames in and cuts
  // the second pass.
  const uintmax_t slack = 2 * frames.frames.size();
  ASSERT_GT(size, 4 * slack);

  const struct {
    const char* name;
    const char* stem;
    rlim_t limit;
  } cases[] = {
      {"in the frames", "20261217-031510-000", 1000},
      {"in the second pass", "20261217-031520-000", size - slack},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    outcomes.clear();
    std::string path;
    {
      FileSizeLimit full(c.limit);
      ASSERT_TRUE(full.active());
      path = alarm(c.stem);
    }
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0]);
    EXPECT_THAT(outcomes[0].reason(), HasSubstr(path));
    EXPECT_THAT(outcomes[0].reason(), HasSubstr(std::strerror(EFBIG)));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    EXPECT_THAT(Page(), Not(HasSubstr(c.stem)));
  }
  // The disk has room again: the next clip is whole.
  outcomes.clear();
  const std::string again = alarm("20261217-031530-000");
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0]) << outcomes[0].reason();
  EXPECT_TRUE(testing::IndexFirst(again)) << testing::BoxesText(again);
  EXPECT_THAT(Page(), HasSubstr("20261217-031530-000.mp4"));
}

// The reserve of the disk (the larger of 64 MB and 1 %: 102 MB of 10 GB)
// stays free for the live page: a clip stops before it, says so, and
// leaves nothing behind; with room again, clips are whole again.
TEST_F(AlarmClipsTest, AClipStopsBeforeTheDisksReserve) {
  auto clips =
      MakeClips({.beforeMs = 1000, .afterMs = 2000, .longestMs = 60000});
  constexpr uint64_t kReserve = (10ull << 30) / 100;
  SetFreeBytes(kReserve + (100ull << 20));
  Run(*clips, 0, 2000);
  Run(*clips, 2000, 3000, true, "20261217-031500-000");
  SetFreeBytes(kReserve + (1ull << 20));  // another program filled it
  Run(*clips, 3000, 6000);
  clips->Flush();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_FALSE(outcomes[0]);
  EXPECT_THAT(outcomes[0].reason(), HasSubstr(paths.front()));
  EXPECT_THAT(outcomes[0].reason(),
              HasSubstr("no space left on the disk: 103 MB free, of which "
                        "102 MB stay for the live page, the snapshot and the "
                        "stopped picture"));
  EXPECT_FALSE(fs::exists(paths.front()));
  EXPECT_FALSE(fs::exists(paths.front() + ".tmp"));

  SetFreeBytes(kReserve + (100ull << 20));
  paths.clear();
  outcomes.clear();
  Run(*clips, 6000, 7000, true, "20261217-031510-000");
  Run(*clips, 7000, 10000);
  clips->Flush();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0]) << outcomes[0].reason();
  EXPECT_TRUE(fs::exists(paths.front()));
}

// A write that finds the disk full (here /dev/full, behind the clip's
// temporary name) ends the clip with that reason in words.
TEST_F(AlarmClipsTest, AFullDiskIsNamedForWhatItIs) {
  auto clips =
      MakeClips({.beforeMs = 1000, .afterMs = 2000, .longestMs = 60000});
  const std::string stem = "20261217-031500-000";
  fs::create_directories("public_html/alarms");
  fs::create_symlink("/dev/full", "public_html/alarms/" + stem + ".mp4.tmp");
  Run(*clips, 0, 2000);
  Run(*clips, 2000, 3000, true, stem);
  Run(*clips, 3000, 6000);
  clips->Flush();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_FALSE(outcomes[0]);
  EXPECT_EQ(outcomes[0].code(), StatusCode::kNoSpace);
  EXPECT_THAT(outcomes[0].reason(), HasSubstr("no space left on the disk"));
  EXPECT_THAT(outcomes[0].reason(), Not(HasSubstr("Input/output error")));
  EXPECT_FALSE(fs::exists(paths.front()));
}

}  // namespace
}  // namespace oculix
