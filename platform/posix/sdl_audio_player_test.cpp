#include "platform/posix/sdl_audio_player.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

#include "platform/platform.h"
#include "tests/support/test_folder.h"

namespace oculix {
namespace {

using testing::TestFolder;

constexpr uint32_t kSync = kSoundFileName;
constexpr uint32_t kAsync = kSoundFileName | kSoundAsync;
constexpr uint32_t kLoop = kSoundFileName | kSoundLoop;
constexpr uint32_t kAsyncLoop = kSoundFileName | kSoundAsync | kSoundLoop;

// Writes a 16-bit mono WAV file holding a sine tone.
void WriteTone(const std::string& path, double hertz, int milliseconds,
               int rate = 22050) {
  const uint32_t frames = static_cast<uint32_t>(rate) * milliseconds / 1000;
  std::ofstream file(path, std::ios::binary);
  auto put32 = [&file](uint32_t v) {
    for (int i = 0; i < 4; ++i) file.put(static_cast<char>(v >> (8 * i)));
  };
  auto put16 = [&file](uint16_t v) {
    file.put(static_cast<char>(v & 0xFF));
    file.put(static_cast<char>(v >> 8));
  };
  file.write("RIFF", 4);
  put32(36 + frames * 2);
  file.write("WAVEfmt ", 8);
  put32(16);
  put16(1);  // PCM
  put16(1);  // mono
  put32(static_cast<uint32_t>(rate));
  put32(static_cast<uint32_t>(rate) * 2);
  put16(2);
  put16(16);
  file.write("data", 4);
  put32(frames * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    const double value = 12000.0 * std::sin(2.0 * M_PI * hertz * i / rate);
    put16(static_cast<uint16_t>(static_cast<int16_t>(value)));
  }
}

// Stereo frames of the recording that are clearly not silence.
size_t LoudFrames(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), {}};
  size_t loud = 0;
  for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    int16_t left = 0;
    std::memcpy(&left, bytes.data() + at, 2);
    if (std::abs(left) > 500) ++loud;
  }
  return loud;
}

// Waits for a condition of the player's state; the deadline only keeps a
// broken player from hanging the test.
bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// SDL's "disk" driver records everything played into a file.
class SdlAudioPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recording_ = folder_.path() + "/played.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", recording_.c_str(), 1);
    WriteTone("short.wav", 440, 300);
    WriteTone("other.wav", 660, 300);
    player_ = std::make_unique<SdlAudioPlayer>();
  }
  // Closes the device, which completes the recording.
  size_t StopAndCountLoudFrames() {
    player_.reset();
    return LoudFrames(recording_);
  }
  SdlAudioPlayer::Status Status() { return player_->status(); }

  TestFolder folder_;
  std::string recording_;
  std::unique_ptr<SdlAudioPlayer> player_;
};

TEST_F(SdlAudioPlayerTest, SynchronousReturnsWhenTheSoundHasPlayed) {
  player_->Play("short.wav", kSync);
  const auto status = Status();
  ASSERT_TRUE(status.deviceOpen);
  EXPECT_FALSE(status.playing);
  EXPECT_FALSE(status.defaultSound);
  EXPECT_EQ(status.framesPerRound, 44100u * 300 / 1000);
  EXPECT_EQ(status.framesPlayed, status.framesPerRound);
  // Nearly every frame of a sine is loud; the recording holds all of them.
  EXPECT_GT(StopAndCountLoudFrames(), status.framesPerRound * 9 / 10);
}

TEST_F(SdlAudioPlayerTest, AsynchronousReturnsAtOnceAndPlaysOn) {
  // A minute of sound: no stall of a loaded machine lets it end before the
  // first look at the player.
  WriteTone("minute.wav", 523, 60000);
  player_->Play("minute.wav", kAsync);
  auto status = Status();
  EXPECT_TRUE(status.playing);
  EXPECT_LT(status.framesPlayed, status.framesPerRound);
  ASSERT_TRUE(WaitFor([this] { return Status().framesPlayed > 4410; }));
  // An asynchronous sound that runs out is played to its last frame.
  player_->Play("short.wav", kAsync);
  ASSERT_TRUE(WaitFor([this] { return !Status().playing; }));
  status = Status();
  EXPECT_EQ(status.path, "short.wav");
  EXPECT_EQ(status.framesPlayed, status.framesPerRound);
  EXPECT_GT(StopAndCountLoudFrames(), status.framesPerRound * 9 / 10);
}

TEST_F(SdlAudioPlayerTest, LoopReturnsAndRepeatsUntilTheNextCue) {
  for (const uint32_t flags : {kLoop, kAsyncLoop}) {
    SCOPED_TRACE(flags);
    player_->Play("short.wav", flags);
    EXPECT_TRUE(Status().playing);
    EXPECT_TRUE(Status().looping);
    const uint64_t round = Status().framesPerRound;
    ASSERT_TRUE(WaitFor([&] { return Status().framesPlayed > 3 * round; }));
    EXPECT_TRUE(Status().playing);
  }
  // A new cue ends the loop, and the loop does not come back after it.
  player_->Play("other.wav", kSync);
  const auto status = Status();
  EXPECT_FALSE(status.playing);
  EXPECT_FALSE(status.looping);
  EXPECT_EQ(status.path, "other.wav");
  EXPECT_EQ(status.framesPlayed, status.framesPerRound);
}

TEST_F(SdlAudioPlayerTest, RepeatedAlarmRequestKeepsTheLoopGoing) {
  player_->Play("short.wav", kLoop);
  const uint64_t started = Status().started;
  const uint64_t round = Status().framesPerRound;
  ASSERT_TRUE(WaitFor([&] { return Status().framesPlayed > round / 2; }));
  const uint64_t before = Status().framesPlayed;
  player_->Play("short.wav", kLoop);
  player_->Play("short.wav", kAsyncLoop);
  EXPECT_EQ(Status().started, started);  // not started over
  EXPECT_GE(Status().framesPlayed, before);

  player_->Play("other.wav", kLoop);  // another looping cue replaces it
  EXPECT_EQ(Status().started, started + 1);
  EXPECT_EQ(Status().path, "other.wav");
}

TEST_F(SdlAudioPlayerTest, AsynchronousCueStopsTheLoop) {
  player_->Play("short.wav", kLoop);
  player_->Play("other.wav", kAsync);
  EXPECT_FALSE(Status().looping);
  ASSERT_TRUE(WaitFor([this] { return !Status().playing; }));
  EXPECT_EQ(Status().path, "other.wav");
}

TEST_F(SdlAudioPlayerTest, MissingFilePlaysTheDefaultSound) {
  player_->Play("Sounds/none.wav", kSync);
  const auto status = Status();
  EXPECT_TRUE(status.defaultSound);
  EXPECT_FALSE(status.playing);
  EXPECT_GT(status.framesPerRound, 0u);
  EXPECT_GT(StopAndCountLoudFrames(), 1000u);
}

TEST_F(SdlAudioPlayerTest, FileThatIsNoWaveFilePlaysTheDefaultSound) {
  folder_.Write("bad.wav", "RIFF this is not a wave file");
  folder_.Write("empty.wav", "");
  for (const char* name : {"bad.wav", "empty.wav"}) {
    player_->Play(name, kLoop);
    EXPECT_TRUE(Status().defaultSound) << name;
    EXPECT_TRUE(Status().looping) << name;
  }
}

TEST_F(SdlAudioPlayerTest, InstalledAlarmIsHeard) {
  const std::string alarm =
      std::string(OCULIX_BINARY_DIR) + "/assets/Sounds/alarm.wav";
  player_->Play(alarm, kLoop);
  EXPECT_FALSE(Status().defaultSound);
  const uint64_t round = Status().framesPerRound;
  ASSERT_GT(round, 44100u / 2);  // an alarm, not a click
  ASSERT_TRUE(WaitFor([&] { return Status().framesPlayed > round + 4410; }));
  player_->Play("short.wav", kAsync);
  // Both tones of the siren are loud most of the time.
  EXPECT_GT(StopAndCountLoudFrames(), round * 3 / 4);
}

TEST_F(SdlAudioPlayerTest, SdlLeavesTheStopSignalsAlone) {
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  player_->Play("short.wav", kAsync);
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(SdlAudioPlayerTest, IdleDeviceClosesAndOpensAgainForTheNextCue) {
  player_ = std::make_unique<SdlAudioPlayer>(std::chrono::milliseconds(50));
  player_->Play("short.wav", kSync);
  ASSERT_TRUE(WaitFor([&] { return !player_->status().deviceOpen; }));
  player_->Play("other.wav", kSync);
  const auto status = player_->status();
  EXPECT_FALSE(status.playing);
  EXPECT_EQ(status.started, 2u);
  EXPECT_GT(StopAndCountLoudFrames(), 0u);  // the second device was heard
}

TEST_F(SdlAudioPlayerTest, LoopingAlarmKeepsTheDeviceOpen) {
  player_ = std::make_unique<SdlAudioPlayer>(std::chrono::milliseconds(20));
  player_->Play("short.wav", kLoop);
  // Several rounds of the sound, each far longer than the idle time.
  ASSERT_TRUE(WaitFor([&] {
    const auto s = player_->status();
    return s.framesPlayed > 3 * s.framesPerRound;
  }));
  EXPECT_TRUE(player_->status().deviceOpen);
  EXPECT_TRUE(player_->status().playing);
}

TEST(SdlAudioPlayerWithoutDevice, EveryRequestReturnsSilently) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  TestFolder folder;
  WriteTone("short.wav", 440, 300);
  SdlAudioPlayer player;
  for (const uint32_t flags : {kSync, kAsync, kLoop, kAsyncLoop}) {
    player.Play("short.wav", flags);
    player.Play("missing.wav", flags);
  }
  EXPECT_FALSE(player.status().deviceOpen);
  EXPECT_FALSE(player.status().playing);
}

}  // namespace
}  // namespace oculix
