// The conversion of a decoded picture (YUV 4:2:0, as H.264 and H.265
// cameras send) into oculix's RGB frame: libswscale with the module's
// flags and with others, beside libyuv (scaling to the frame's size into
// a small I420 picture, then converting; one pass at the same size).
// The pictures are filled once with a test pattern; only the conversion
// is timed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#if LENSMOD_BENCH_LIBYUV
#include <libyuv.h>
#endif

namespace {

struct Picture {
  Picture(int w, int h) : width(w), height(h) {
    y.resize(size_t(w) * h);
    u.resize(size_t(w / 2) * (h / 2));
    v.resize(u.size());
    for (int row = 0; row < h; ++row)
      for (int x = 0; x < w; ++x)
        y[size_t(row) * w + x] = static_cast<uint8_t>((x * 7 + row * 3) & 255);
    for (size_t i = 0; i < u.size(); ++i) {
      u[i] = static_cast<uint8_t>(i * 5);
      v[i] = static_cast<uint8_t>(i * 11);
    }
  }
  int width, height;
  std::vector<uint8_t> y, u, v;
};

// Arguments: source width, height; frame width, height.
void Swscale(benchmark::State& state, int flags) {
  const Picture picture(int(state.range(0)), int(state.range(1)));
  const int width = int(state.range(2)), height = int(state.range(3));
  std::vector<uint8_t> frame(size_t(width) * height * 3);
  SwsContext* scaler = sws_getContext(
      picture.width, picture.height, AV_PIX_FMT_YUV420P, width, height,
      AV_PIX_FMT_RGB24, flags, nullptr, nullptr, nullptr);
  const uint8_t* planes[4] = {picture.y.data(), picture.u.data(),
                              picture.v.data(), nullptr};
  const int strides[4] = {picture.width, picture.width / 2, picture.width / 2,
                          0};
  uint8_t* out[4] = {frame.data(), nullptr, nullptr, nullptr};
  int outStrides[4] = {width * 3, 0, 0, 0};
  for (auto _ : state) {
    sws_scale(scaler, planes, strides, 0, picture.height, out, outStrides);
    benchmark::DoNotOptimize(frame.data());
  }
  sws_freeContext(scaler);
}

#if LENSMOD_BENCH_LIBYUV
void Libyuv(benchmark::State& state) {
  const Picture picture(int(state.range(0)), int(state.range(1)));
  const int width = int(state.range(2)), height = int(state.range(3));
  std::vector<uint8_t> frame(size_t(width) * height * 3);
  const bool same = picture.width == width && picture.height == height;
  Picture small(width, height);
  for (auto _ : state) {
    const Picture& from = same ? picture : small;
    if (!same) {
      libyuv::I420Scale(picture.y.data(), picture.width, picture.u.data(),
                        picture.width / 2, picture.v.data(), picture.width / 2,
                        picture.width, picture.height, small.y.data(), width,
                        small.u.data(), width / 2, small.v.data(), width / 2,
                        width, height, libyuv::kFilterBox);
    }
    // RAW is libyuv's name for R, G, B in memory order.
    libyuv::I420ToRAW(from.y.data(), from.width, from.u.data(), from.width / 2,
                      from.v.data(), from.width / 2, frame.data(), width * 3,
                      width, height);
    benchmark::DoNotOptimize(frame.data());
  }
}
#endif

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({640, 360, 640, 360})
      ->Args({640, 360, 640, 480})
      ->Args({1920, 1080, 640, 480})
      ->Args({1920, 1080, 1920, 1080})
      ->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(Swscale, point, SWS_POINT)->Apply(Sizes);
BENCHMARK_CAPTURE(Swscale, fast_bilinear, SWS_FAST_BILINEAR)->Apply(Sizes);
BENCHMARK_CAPTURE(Swscale, bilinear, SWS_BILINEAR)->Apply(Sizes);
#if LENSMOD_BENCH_LIBYUV
BENCHMARK(Libyuv)->Apply(Sizes);
#endif

}  // namespace

BENCHMARK_MAIN();
