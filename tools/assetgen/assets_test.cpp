// Checks the picture and sounds that the build generated for installation,
// read back by the same libraries that oculix and the browsers use.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/jpeg_picture.h"

namespace {

const std::string kAssets = std::string(OCULIX_BINARY_DIR) + "/assets";

struct Wave {
  SDL_AudioSpec spec{};
  std::vector<int16_t> samples;
};

Wave LoadWave(const std::string& name) {
  Wave wave;
  const std::string path = kAssets + "/Sounds/" + name + ".wav";
  Uint8* data = nullptr;
  Uint32 length = 0;
  if (SDL_LoadWAV(path.c_str(), &wave.spec, &data, &length) == nullptr) {
    ADD_FAILURE() << path << ": " << SDL_GetError();
    return wave;
  }
  wave.samples.assign(reinterpret_cast<int16_t*>(data),
                      reinterpret_cast<int16_t*>(data + length));
  SDL_FreeWAV(data);
  return wave;
}

double Seconds(const Wave& wave) {
  return static_cast<double>(wave.samples.size()) / wave.spec.freq;
}

// Zero crossings a second: a plain measure of pitch.
double CrossingsPerSecond(const Wave& wave) {
  size_t crossings = 0;
  for (size_t i = 1; i < wave.samples.size(); ++i) {
    if ((wave.samples[i - 1] < 0) != (wave.samples[i] < 0)) ++crossings;
  }
  return crossings / Seconds(wave);
}

int16_t Peak(const Wave& wave) {
  int peak = 0;
  for (const int16_t s : wave.samples) peak = std::max(peak, std::abs(int{s}));
  return static_cast<int16_t>(peak);
}

TEST(Assets, CueSoundsAreShortDistinctWaves) {
  struct Case {
    const char* name;
    double shortest, longest;  // seconds
    bool loops;                // ends where its start goes on, not in silence
  };
  const Case cases[] = {{"startstop", 0.3, 1.0, false},
                        {"clear_viewpoint", 0.2, 1.0, false},
                        {"blip", 0.02, 0.15, false},
                        {"alarm", 0.8, 1.5, true}};
  std::vector<double> pitches;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Wave wave = LoadWave(c.name);
    ASSERT_FALSE(wave.samples.empty());
    EXPECT_EQ(wave.spec.format, AUDIO_S16LSB);
    EXPECT_EQ(wave.spec.channels, 1);
    EXPECT_EQ(wave.spec.freq, 44100);
    EXPECT_GE(Seconds(wave), c.shortest);
    EXPECT_LE(Seconds(wave), c.longest);
    EXPECT_GT(Peak(wave), 8000);   // clearly audible
    EXPECT_LT(Peak(wave), 32767);  // and not clipped
    // No click at the start, nor at the end of a sound that fades out.
    EXPECT_LT(std::abs(wave.samples.front()), 500);
    if (!c.loops) {
      EXPECT_LT(std::abs(wave.samples.back()), 500);
    }
    pitches.push_back(CrossingsPerSecond(wave));
  }
  for (size_t a = 0; a < pitches.size(); ++a) {
    for (size_t b = a + 1; b < pitches.size(); ++b) {
      EXPECT_GT(std::abs(pitches[a] - pitches[b]), 50.0)
          << cases[a].name << " and " << cases[b].name << " sound alike";
    }
  }
}

TEST(Assets, AlarmIsATwoToneSirenThatLoopsCleanly) {
  const Wave wave = LoadWave("alarm");
  ASSERT_GT(wave.samples.size(), 1000u);
  const size_t half = wave.samples.size() / 2;
  const Wave high{wave.spec,
                  {wave.samples.begin(), wave.samples.begin() + half}};
  const Wave low{wave.spec, {wave.samples.begin() + half, wave.samples.end()}};
  EXPECT_GT(CrossingsPerSecond(high), CrossingsPerSecond(low) * 1.15);

  // Played again and again, the seam from the end back to the start is no
  // bigger a step than any step inside the sound.
  int largestStep = 0;
  for (size_t i = 1; i < wave.samples.size(); ++i) {
    largestStep =
        std::max(largestStep, std::abs(wave.samples[i] - wave.samples[i - 1]));
  }
  EXPECT_LE(std::abs(wave.samples.front() - wave.samples.back()), largestStep);

  // Loud throughout: no quiet stretch in the siren.
  double energy = 0;
  for (const int16_t s : wave.samples) energy += static_cast<double>(s) * s;
  EXPECT_GT(std::sqrt(energy / wave.samples.size()), 8000.0);
}

TEST(Assets, StoppedPictureShowsTheStopSignAndText) {
  const std::string path = kAssets + "/stopped.jpg";
  const auto picture = oculix::testing::DecodeJpeg(path);
  ASSERT_EQ(picture.width, 640u) << path;
  ASSERT_EQ(picture.height, 480u);
  ASSERT_EQ(picture.components, 3);
  const auto& rgb = picture.pixels;

  auto pixel = [&rgb](int x, int y) { return &rgb[(y * 640 + x) * 3]; };
  // The centre of the sign is red.
  const uint8_t* centre = pixel(320, 180);
  EXPECT_GT(centre[0], 170);
  EXPECT_LT(centre[1], 100);
  // The corners are dark background.
  for (const auto& [x, y] : {std::pair{5, 5}, std::pair{634, 474}}) {
    EXPECT_LT(pixel(x, y)[0] + pixel(x, y)[1] + pixel(x, y)[2], 150);
  }
  // The words: bright pixels across the text band, none above the sign.
  int bright = 0;
  for (int y = 315; y < 350; ++y) {
    for (int x = 0; x < 640; ++x) bright += pixel(x, y)[1] > 200 ? 1 : 0;
  }
  EXPECT_GT(bright, 3000);
  int brightAbove = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 640; ++x) brightAbove += pixel(x, y)[1] > 200 ? 1 : 0;
  }
  EXPECT_EQ(brightAbove, 0);
}

}  // namespace
