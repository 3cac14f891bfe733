// Drives the real Motiscope.so through the real loader, as oculix does, and
// in every order and with every argument oculix never uses.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "contract/module_abi.h"
#include "motiscope/motion_model.h"
#include "motiscope/testing/synthetic_scene.h"

namespace oculix::motiscope {
namespace {

using testing::ObjectCovering;
using testing::SceneObject;
using testing::SyntheticScene;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr uint32_t kThreshold = kWidth * kHeight * 3 / 100;  // 3 percent

class MotiscopeModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    library_ = dlopen(MOTISCOPE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
  }
  static void TearDownTestSuite() {
    if (library_ != nullptr) dlclose(library_);
    library_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(library_, nullptr);
    Bind(init_, "InitMotiscope");
    Bind(close_, "CloseMotiscope");
    Bind(pass_, "Motiscope_PassRawMem");
    Bind(detect_, "Motiscope_Movement_Detection");
    Bind(sum_, "Motiscope_Get_Difference_Sum");
    Bind(refusal_, "Motiscope_Refusal");
    close_();  // every test starts from a closed module
  }
  void TearDown() override {
    if (close_ != nullptr) close_();
  }

  template <typename Function>
  void Bind(Function& slot, const char* name) {
    slot = reinterpret_cast<Function>(dlsym(library_, name));
    ASSERT_NE(slot, nullptr) << name;
  }

  // One cycle as oculix runs it; returns the difference sum.
  uint32_t Cycle(int32_t channel, const std::vector<uint8_t>& frame,
                 int width = kWidth, int height = kHeight) {
    pass_(channel, width, height, const_cast<uint8_t*>(frame.data()));
    detect_(channel, 0);
    return sum_(channel);
  }

  static void* library_;
  abi::InitMotiscopeFn init_ = nullptr;
  abi::CloseMotiscopeFn close_ = nullptr;
  abi::Motiscope_PassRawMemFn pass_ = nullptr;
  abi::Motiscope_Movement_DetectionFn detect_ = nullptr;
  abi::Motiscope_Get_Difference_SumFn sum_ = nullptr;
  abi::Motiscope_RefusalFn refusal_ = nullptr;

  // The module's reason for its last refusal.
  std::string Refusal() const {
    char reason[256] = {};
    EXPECT_EQ(refusal_(reason, sizeof reason), 1);
    return reason;
  }
};

void* MotiscopeModule::library_ = nullptr;

// A calm view and a view with a person of 10 percent of the frame in it.
struct Views {
  explicit Views(int width = kWidth, int height = kHeight, uint32_t seed = 1)
      : scene({width, height, 3.0, 0, seed}) {
    person = ObjectCovering(scene, 0.1, width / 4, height / 4);
  }
  std::vector<uint8_t> Calm() { return scene.Render(1.0); }
  std::vector<uint8_t> Person() {
    const SceneObject objects[] = {person};
    return scene.Render(1.0, objects);
  }
  SyntheticScene scene;
  SceneObject person;
};

TEST_F(MotiscopeModule, ExportsOnlyTheModuleFunctions) {
#define OCULIX_EXPORT_NAME(need, result, name, parameters) #name,
  for (const char* name : {OCULIX_MOTION_EXPORTS(OCULIX_EXPORT_NAME)}) {
    EXPECT_NE(dlsym(library_, name), nullptr) << name;
  }
#undef OCULIX_EXPORT_NAME
  // The analysis inside is hidden: none of its names can be bound.
  for (const char* inner : {"_ZN6oculix9motiscope11BestKernelsEv",
                            "_ZN6oculix9motiscope13ScalarKernelsEv",
                            "_ZN6oculix9motiscope18PlausibleFrameSizeEii"}) {
    EXPECT_EQ(dlsym(library_, inner), nullptr) << inner;
  }
}

TEST_F(MotiscopeModule, SeesAPersonEnterACalmView) {
  Views views;
  EXPECT_EQ(init_(kWidth, kHeight), 1);
  for (int i = 0; i < 10; ++i) Cycle(1, views.Calm());  // oculix's warm-up
  for (int i = 0; i < 50; ++i) {
    EXPECT_LE(Cycle(1, views.Calm()), kThreshold / 10) << "calm frame " << i;
  }
  EXPECT_GT(Cycle(1, views.Person()), kThreshold);
}

TEST_F(MotiscopeModule, CallsBeforeInitAndAfterCloseAreHarmless) {
  Views views;
  std::vector<uint8_t> frame = views.Calm();
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(pass_(1, kWidth, kHeight, frame.data()), 0);
    EXPECT_EQ(detect_(1, 0), 0);
    EXPECT_EQ(sum_(1), 0u);
    EXPECT_EQ(close_(), 1);
    // Second round: after a run that had a sum.
    init_(kWidth, kHeight);
    Cycle(1, views.Calm());
    ASSERT_GT(Cycle(1, views.Person()), 0u);
    close_();
  }
}

TEST_F(MotiscopeModule, InitStartsAfresh) {
  Views views;
  init_(kWidth, kHeight);
  for (int i = 0; i < 10; ++i) Cycle(1, views.Calm());
  init_(kWidth, kHeight);
  // The first frame after Init is a new model's first: nothing to compare.
  EXPECT_EQ(Cycle(1, views.Person()), 0u);
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocator keeps its own count.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// Bytes the process's allocator has handed out and not taken back.
size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// What oculix does when a lost camera is back: InitMotiscope again on the
// running module. The model starts again from the next frame exactly as at
// start-up: the same sums for the same frames, the first one only seeding,
// and whoever stood in the first frames and walks away absorbed as quickly.
TEST_F(MotiscopeModule, InitAgainStartsTheModelAsAtStartUp) {
  Views views;
  std::vector<std::vector<uint8_t>> startUp;
  for (int i = 0; i < 6; ++i) startUp.push_back(views.Person());
  for (int i = 0; i < 40; ++i) startUp.push_back(views.Calm());
  startUp.push_back(views.Person());
  auto play = [&] {
    std::vector<uint32_t> sums;
    for (const auto& frame : startUp) sums.push_back(Cycle(1, frame));
    return sums;
  };
  init_(kWidth, kHeight);
  const std::vector<uint32_t> atStartUp = play();
  ASSERT_EQ(atStartUp.front(), 0u);
  ASSERT_LE(atStartUp[startUp.size() - 2], kThreshold / 10) << "absorbed";
  ASSERT_GT(atStartUp.back(), kThreshold);

  close_();
  init_(kWidth, kHeight);
  // A long calm run, then the grey of a lost camera, seen as a change.
  for (uint32_t i = 0; i <= 2 * kSettleFrames; ++i) Cycle(1, views.Calm());
  const std::vector<uint8_t> grey(size_t(kWidth) * kHeight * 3, 128);
  for (int i = 0; i < 10; ++i) {
    ASSERT_GT(Cycle(1, grey), kThreshold) << "grey frame " << i;
  }
  EXPECT_EQ(init_(kWidth, kHeight), 1);
  EXPECT_EQ(play(), atStartUp);
}

TEST_F(MotiscopeModule, InitAgainLeavesNothingBehind) {
  Views views;
  const std::vector<uint8_t> calm = views.Calm();
  init_(kWidth, kHeight);
  Cycle(1, calm);
  Cycle(2, calm);
  const size_t before = AllocatedBytes();
  for (int i = 0; i < 100; ++i) {
    init_(kWidth, kHeight);
    Cycle(1, calm);
    Cycle(2, calm);
  }
  // One model of this size is some 40 kB: a leak of one per init would be
  // megabytes by now.
  EXPECT_LT(AllocatedBytes(), before + 64 * 1024);
}

TEST_F(MotiscopeModule, AFrameOfAnotherSizeStartsANewModel) {
  Views small(kWidth, kHeight, 2), large(2 * kWidth, 2 * kHeight, 3);
  init_(kWidth, kHeight);
  for (int i = 0; i < 10; ++i) Cycle(1, small.Calm());
  EXPECT_GT(Cycle(1, small.Person()), kThreshold);
  // A larger frame: a model of its own size, seeded by it.
  EXPECT_EQ(Cycle(1, large.Calm(), 2 * kWidth, 2 * kHeight), 0u);
  for (int i = 0; i < 10; ++i) Cycle(1, large.Calm(), 2 * kWidth, 2 * kHeight);
  EXPECT_GT(Cycle(1, large.Person(), 2 * kWidth, 2 * kHeight), 4 * kThreshold);
  // And back.
  EXPECT_EQ(Cycle(1, small.Calm()), 0u);
}

TEST_F(MotiscopeModule, RefusesUnusableFramesAndKeepsTheModel) {
  struct Case {
    const char* what;
    int32_t width, height;
    bool nullFrame;
  };
  const Case cases[] = {
      {"null frame", kWidth, kHeight, true},
      {"zero width", 0, kHeight, false},
      {"zero height", kWidth, 0, false},
      {"negative width", -kWidth, kHeight, false},
      {"negative height", kWidth, -1, false},
      {"absurd width", 100000, 1, false},
      {"side beyond the frame limit", 8193, 1, false},
      {"absurd area", 16384, 16384, false},
  };
  Views views;
  init_(kWidth, kHeight);
  // Past the first frames, in which a change is absorbed in a few frames.
  for (uint32_t i = 0; i <= kSettleFrames; ++i) Cycle(1, views.Calm());
  std::vector<uint8_t> frame = views.Calm();
  for (const Case& c : cases) {
    EXPECT_EQ(pass_(1, c.width, c.height, c.nullFrame ? nullptr : frame.data()),
              0)
        << c.what;
    detect_(1, 0);
    EXPECT_EQ(sum_(1), 0u) << c.what;
    // The learnt model is still there: a person is seen at once.
    EXPECT_GT(Cycle(1, views.Person()), kThreshold) << c.what;
    Cycle(1, views.Calm());
  }
}

TEST_F(MotiscopeModule, ChannelsAreIndependent) {
  Views calm(kWidth, kHeight, 4), busy(kWidth, kHeight, 5);
  init_(kWidth, kHeight);
  for (int i = 0; i < 10; ++i) {
    Cycle(1, calm.Calm());
    Cycle(2, busy.Calm());
  }
  EXPECT_GT(Cycle(2, busy.Person()), kThreshold);
  EXPECT_LE(Cycle(1, calm.Calm()), kThreshold / 10);
  EXPECT_GT(sum_(2), kThreshold) << "channel 1's cycle changed channel 2";
}

TEST_F(MotiscopeModule, UnknownChannelsAreIgnored) {
  Views views;
  init_(kWidth, kHeight);
  std::vector<uint8_t> frame = views.Calm();
  for (int32_t channel : {0, -1, 5, 1000}) {
    EXPECT_EQ(pass_(channel, kWidth, kHeight, frame.data()), 0) << channel;
    EXPECT_EQ(detect_(channel, 0), 0) << channel;
    EXPECT_EQ(sum_(channel), 0u) << channel;
  }
}

TEST_F(MotiscopeModule, SumDescribesTheLastDetectedFrame) {
  Views views;
  init_(kWidth, kHeight);
  for (int i = 0; i < 10; ++i) Cycle(1, views.Calm());
  const uint32_t sum = Cycle(1, views.Person());
  ASSERT_GT(sum, kThreshold);
  EXPECT_EQ(sum_(1), sum) << "reading again changes nothing";
  // Detection with no new frame has nothing to describe.
  EXPECT_EQ(detect_(1, 0), 0);
  EXPECT_EQ(sum_(1), 0u);
  // A frame passed but not yet detected does not show.
  std::vector<uint8_t> person = views.Person();
  detect_(1, 0);
  pass_(1, kWidth, kHeight, person.data());
  EXPECT_EQ(sum_(1), 0u);
  EXPECT_EQ(detect_(1, 0), 1);
  EXPECT_GT(sum_(1), kThreshold);
}

TEST_F(MotiscopeModule, UnusableInitSizeStillWorks) {
  Views views;
  EXPECT_EQ(init_(0, -5), 0);
  for (int i = 0; i < 10; ++i) Cycle(1, views.Calm());
  EXPECT_GT(Cycle(1, views.Person()), kThreshold);
}

// Standard error of the process, captured at its file descriptor.
class ErrorCapture {
 public:
  ErrorCapture() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    dup2(fileno(file_), STDERR_FILENO);
  }
  ~ErrorCapture() {
    if (saved_ >= 0) Finish();
    std::fclose(file_);
  }
  std::string Finish() {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  std::FILE* file_;
  int saved_;
};

// The host says a refusal, with the module's reason: the module itself
// stays quiet.
TEST_F(MotiscopeModule, RefusedFramesGiveTheirReasonToTheHost) {
  Views views;
  ASSERT_EQ(init_(kWidth, kHeight), 1);
  std::vector<uint8_t> frame = views.Calm();
  ErrorCapture capture;
  struct Case {
    int32_t width;
    unsigned char* frame;
    const char* reason;
  };
  const Case cases[] = {
      {kWidth, nullptr,
       "channel 1: no frame (null pointer) (160x120); its sum is 0"},
      {-3, frame.data(),
       "channel 1: frame size refused (-3x120); its sum is 0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pass_(1, c.width, kHeight, c.frame), 0) << c.reason;
    EXPECT_EQ(detect_(1, 0), 0) << c.reason;
    EXPECT_EQ(Refusal(), c.reason);
  }
  EXPECT_EQ(capture.Finish(), "");
  // A small buffer gets the start of the reason, terminated.
  char small[8];
  EXPECT_EQ(refusal_(small, sizeof small), 1);
  EXPECT_STREQ(small, "channel");
}

// The module reads the watch mask of its working directory when it starts.
class MaskedModule : public MotiscopeModule {
 protected:
  void SetUp() override {
    MotiscopeModule::SetUp();
    char name[] = "/tmp/motiscope-module-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
    ASSERT_EQ(getcwd(previous_, sizeof previous_), previous_);
    ASSERT_EQ(chdir(name), 0);
  }
  void TearDown() override {
    MotiscopeModule::TearDown();
    EXPECT_EQ(chdir(previous_), 0);
    std::remove((folder_ + "/mask.pgm").c_str());
    rmdir(folder_.c_str());
  }
  static void WriteMask(const std::string& bytes) {
    std::FILE* file = std::fopen("mask.pgm", "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  // Learns the calm view, then shows a person in the left half and one
  // in the right half; returns their sums.
  std::pair<uint32_t, uint32_t> LeftAndRight() {
    Views views;
    for (uint32_t i = 0; i <= kSettleFrames + 10; ++i) Cycle(1, views.Calm());
    views.person.x = 5;
    const uint32_t left = Cycle(1, views.Person());
    for (int i = 0; i < 20; ++i) Cycle(1, views.Calm());
    views.person.x = kWidth - views.person.width - 5;
    return {left, Cycle(1, views.Person())};
  }

  std::string folder_;
  char previous_[4096] = {};
};

TEST_F(MaskedModule, BlackPixelsOfTheMaskAreNeverWatched) {
  // 2x1, scaled to the frame: the left half black.
  WriteMask(std::string("P5 2 1 255\n") + std::string("\0\xff", 2));
  ErrorCapture capture;
  init_(kWidth, kHeight);
  const auto [left, right] = LeftAndRight();
  EXPECT_EQ(capture.Finish(), "");
  EXPECT_EQ(left, 0u);
  EXPECT_GT(right, kThreshold);
}

// A mask that hides the whole view would make a module that never sees
// anyone: it refuses to start, and says why to the host.
TEST_F(MaskedModule, AMaskThatHidesTheViewRefusesTheStart) {
  WriteMask(std::string("P5 2 1 255\n") + std::string("\0\0", 2));
  ErrorCapture capture;
  EXPECT_EQ(init_(kWidth, kHeight), 0);
  EXPECT_EQ(capture.Finish(), "");
  EXPECT_EQ(Refusal(),
            "mask.pgm leaves 0.0% of the view watched, too little to see "
            "anyone (at least 1% must be white): paint the part to watch "
            "white, or remove mask.pgm");
  WriteMask(std::string("P5 2 1 255\n") + std::string("\0\xff", 2));
  EXPECT_EQ(init_(kWidth, kHeight), 1);
}

TEST_F(MaskedModule, NoMaskWatchesEverythingSilently) {
  ErrorCapture capture;
  init_(kWidth, kHeight);
  const auto [left, right] = LeftAndRight();
  EXPECT_EQ(capture.Finish(), "");
  EXPECT_GT(left, kThreshold);
  EXPECT_GT(right, kThreshold);
}

TEST_F(MaskedModule, BrokenMaskIsSaidOnceAndEverythingIsWatched) {
  WriteMask("P5 2 1 255\n");  // no pixels
  ErrorCapture capture;
  init_(kWidth, kHeight);
  const auto [left, right] = LeftAndRight();
  EXPECT_EQ(capture.Finish(),
            "Motiscope: mask.pgm cannot be read (it ends before its last "
            "pixel); the whole view is watched. Save it again as a black and "
            "white picture, or remove it\n");
  EXPECT_GT(left, kThreshold);
  EXPECT_GT(right, kThreshold);
}

}  // namespace
}  // namespace oculix::motiscope
