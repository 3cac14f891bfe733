// What an alarm clip costs: the H.264 encoding of a clip (JPEG frames of the
// short memory decoded, scaled and encoded, as the clip writer does it) per
// second of clip, with the bytes it takes; the JPEG that the memory encodes
// for a camera without JPEGs of its own; and the monitor thread's share.
// 640x480 at 10 frames a second, a calm room with sensor noise and the same
// room with a figure walking across.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "jpeg/jpeg_encoder.h"
#include "publish/clip_encoder.h"
#include "publish/frame_memory.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr int kFramesPerSecond = 10;
constexpr int kClipSeconds = 10;

// Frame `n` of the room: a lit wall with sensor noise, and when `walking`
// a figure crossing it in the clip's time.
std::vector<uint8_t> Room(int n, bool walking) {
  std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3);
  std::mt19937 noise(static_cast<uint32_t>(n) * 7919u + 1);
  std::uniform_int_distribution<int> grain(-4, 4);
  const int figureX =
      walking ? n * static_cast<int>(kWidth) / (kFramesPerSecond * kClipSeconds)
              : -1000;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t* pixel = &rgb[(size_t{y} * kWidth + x) * 3];
      const bool figure = static_cast<int>(x) >= figureX &&
                          static_cast<int>(x) < figureX + 80 && y > 120;
      const int base[3] = {figure ? 40 : 120 + static_cast<int>(x / 8),
                           figure ? 50 : 110 + static_cast<int>(y / 8),
                           figure ? 90 : 100};
      for (int c = 0; c < 3; ++c) {
        pixel[c] =
            static_cast<uint8_t>(std::clamp(base[c] + grain(noise), 0, 255));
      }
    }
  }
  return rgb;
}

// The clip's frames as the memory holds them: JPEGs, each followed by the
// decoder's padding.
std::vector<std::vector<uint8_t>> MemoryFrames(bool walking) {
  std::vector<std::vector<uint8_t>> frames;
  for (int n = 0; n < kFramesPerSecond * kClipSeconds; ++n) {
    const std::vector<uint8_t> rgb = Room(n, walking);
    std::vector<uint8_t> jpeg(kWidth * kHeight * 3 + oculix::kClipJpegPadding);
    size_t size = 0;
    std::string error;
    oculix::jpeg::EncodeToBuffer({rgb.data(), kWidth, kHeight}, 80, jpeg.data(),
                                 jpeg.size(), size, error);
    jpeg.resize(size + oculix::kClipJpegPadding, 0);
    frames.push_back(std::move(jpeg));
  }
  return frames;
}

// One iteration: a whole clip of kClipSeconds; the figures per clip second
// are the time divided by kClipSeconds.
void BM_ClipOfTenSeconds(benchmark::State& state) {
  const bool walking = state.range(0) != 0;
  const auto frames = MemoryFrames(walking);
  if (const oculix::Status loaded = oculix::ClipEncoder::Load(); !loaded) {
    state.SkipWithError(loaded.reason().c_str());
    return;
  }
  long bytes = 0;
  for (auto _ : state) {
    std::FILE* file = std::tmpfile();
    oculix::ClipEncoder encoder;
    // A clip that failed would time nothing worth a figure.
    oculix::Status made = encoder.Open(file, kWidth, kHeight);
    for (size_t n = 0; made && n < frames.size(); ++n) {
      made = encoder.AddJpeg(frames[n].data(),
                             frames[n].size() - oculix::kClipJpegPadding,
                             static_cast<int64_t>(n) * 1000 / kFramesPerSecond);
    }
    if (made) made = encoder.Finish();
    if (!made) {
      std::fclose(file);
      state.SkipWithError(made.reason().c_str());
      return;
    }
    // The index was written last, at the front: the size is the end's.
    std::fseek(file, 0, SEEK_END);
    bytes = std::ftell(file);
    std::fclose(file);
  }
  state.counters["bytes_per_clip_second"] =
      static_cast<double>(bytes) / kClipSeconds;
  state.SetLabel(walking ? "a figure walking" : "a calm room");
}
BENCHMARK(BM_ClipOfTenSeconds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The JPEG the memory's worker encodes from a frame, 10 a second.
void BM_MemoryJpeg(benchmark::State& state) {
  const std::vector<uint8_t> rgb = Room(30, true);
  std::vector<uint8_t> jpeg(kWidth * kHeight * 3);
  size_t size = 0;
  std::string error;
  for (auto _ : state) {
    oculix::jpeg::EncodeToBuffer({rgb.data(), kWidth, kHeight}, 80, jpeg.data(),
                                 jpeg.size(), size, error);
    benchmark::DoNotOptimize(size);
  }
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_MemoryJpeg)->Unit(benchmark::kMicrosecond);

// The monitor thread's share: handing a frame to the memory's worker (the
// frame's copy) and keeping a camera's own JPEG.
void BM_MonitorKeepsPixels(benchmark::State& state) {
  oculix::FrameMemory memory(oculix::NativeSystemCalls(), kWidth, kHeight);
  const std::vector<uint8_t> rgb = Room(30, true);
  uint32_t tick = 0;
  for (auto _ : state) {
    memory.KeepPixels(tick, rgb.data());
    state.PauseTiming();
    memory.Flush();  // the worker is idle at every frame, as in use
    tick += 100;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MonitorKeepsPixels)->Unit(benchmark::kMicrosecond);

void BM_MonitorKeepsCameraJpeg(benchmark::State& state) {
  oculix::FrameMemory memory(oculix::NativeSystemCalls(), kWidth, kHeight);
  const size_t size = 60'000;  // a 640x480 camera JPEG
  uint32_t tick = 0;
  for (auto _ : state) {
    memory.KeepOwnJpeg(tick, size);
    tick += 100;
  }
}
BENCHMARK(BM_MonitorKeepsCameraJpeg)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
