// What a capture costs, from a 640x480, 10 fps MJPEG clip (4:2:2, like most
// webcams), made with the ffmpeg tool in a temporary folder at start-up:
// - decoding one picture into the frame, libjpeg-turbo against FFmpeg's
//   decoder with libswscale (the choice in PacketDecoder rests on this),
//   and a CMYK picture's decoding and conversion;
// - the capture thread's work per frame: read, decode, convert;
// - FastSnap + GetVideoMemory, the caller's side, through the real library;
// - the capture thread of the real library at the clip's own 10 fps, as a
//   share of one core.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "contract/module_abi.h"
#include "lensmod/common/jpeg_decoder.h"
#include "lensmod/ffmpeg/ffmpeg_source.h"
#include "lensmod/ffmpeg/packet_decoder.h"
#if defined(LENSMOD_BENCH_CMYK)
#include "lensmod/testing/jpeg_writer.h"
#endif

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

const std::string& ClipPath() {
  static const std::string path = [] {
    char folder[] = "/tmp/lensmod-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    static const std::string made = folder;
    std::atexit([] { std::filesystem::remove_all(made); });
    const std::string clip = made + "/clip.avi";
    // A busy, noisy picture: harder on the decoder than a quiet room.
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
        "'testsrc2=s=640x480:r=10:d=10,noise=alls=6:allf=t' "
        "-c:v mjpeg -pix_fmt yuvj422p -q:v 5 " +
        clip;
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "cannot make the clip with ffmpeg\n");
      std::abort();
    }
    return clip;
  }();
  return path;
}

// Every compressed picture of the clip, and its stream parameters.
struct Packets {
  std::vector<AVPacket*> packets;
  AVCodecParameters* stream = avcodec_parameters_alloc();
};

const Packets& ClipPackets() {
  static const Packets all = [] {
    Packets result;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, ClipPath().c_str(), nullptr, nullptr) <
            0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
      std::abort();
    }
    avcodec_parameters_copy(result.stream, format->streams[0]->codecpar);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
      result.packets.push_back(av_packet_clone(packet));
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return result;
  }();
  return all;
}

// Decoder settings: fast DCT (arg 0) and smooth chroma upsampling (arg 1).
// The counter "meanError" is the mean absolute difference per byte from
// the accurate settings (accurate DCT, smooth chroma), over the clip.
lensmod::JpegDecoder::Options OptionsOf(const benchmark::State& state) {
  return {state.range(0) != 0, state.range(1) != 0};
}

double MeanErrorAgainstAccurate(lensmod::JpegDecoder::Options options) {
  const auto& clip = ClipPackets();
  lensmod::JpegDecoder accurate({false, true}), tested(options);
  std::vector<uint8_t> a(kWidth * kHeight * 3), b(a.size());
  double sum = 0;
  for (const AVPacket* packet : clip.packets) {
    accurate.Decode(packet->data, size_t(packet->size), a.data(), kWidth,
                    kHeight);
    tested.Decode(packet->data, size_t(packet->size), b.data(), kWidth,
                  kHeight);
    for (size_t i = 0; i < a.size(); ++i)
      sum += std::abs(int(a[i]) - int(b[i]));
  }
  return sum / double(a.size() * clip.packets.size());
}

void BM_DecodeLibjpegTurbo(benchmark::State& state) {
  const auto& clip = ClipPackets();
  std::vector<uint8_t> frame(kWidth * kHeight * 3);
  lensmod::JpegDecoder decoder(OptionsOf(state));
  state.counters["meanError"] = MeanErrorAgainstAccurate(OptionsOf(state));
  size_t next = 0;
  for (auto _ : state) {
    const AVPacket* packet = clip.packets[next++ % clip.packets.size()];
    if (decoder.Decode(packet->data, size_t(packet->size), frame.data(), kWidth,
                       kHeight) != lensmod::JpegDecoder::Result::kDecoded) {
      state.SkipWithError("libjpeg could not decode");
      break;
    }
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeLibjpegTurbo)
    ->ArgNames({"fastDct", "smoothChroma"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

#if defined(LENSMOD_BENCH_CMYK)
// The clip's first picture again, stored as four colours (Adobe's inverted
// CMYK, or YCCK) as some cameras send them: the cost of the conversion to
// RGB on top of the decoding.
void BM_DecodeCmyk(benchmark::State& state) {
  const AVPacket* first = ClipPackets().packets.front();
  std::vector<uint8_t> rgb(kWidth * kHeight * 3);
  lensmod::JpegDecoder decoder;
  decoder.Decode(first->data, size_t(first->size), rgb.data(), kWidth, kHeight);
  std::vector<uint8_t> cmyk(size_t(kWidth) * kHeight * 4);
  for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
    // Inverted, no black: 255 - ink is the light of each colour.
    cmyk[4 * i] = rgb[3 * i];
    cmyk[4 * i + 1] = rgb[3 * i + 1];
    cmyk[4 * i + 2] = rgb[3 * i + 2];
    cmyk[4 * i + 3] = 255;
  }
  const auto kind = state.range(0) != 0 ? lensmod::CmykKind::kYcck
                                        : lensmod::CmykKind::kAdobe;
  const std::string jpeg =
      lensmod::CmykJpeg(cmyk.data(), kWidth, kHeight, kind);
  for (auto _ : state) {
    if (decoder.Decode(reinterpret_cast<const uint8_t*>(jpeg.data()),
                       jpeg.size(), rgb.data(), kWidth,
                       kHeight) != lensmod::JpegDecoder::Result::kDecoded) {
      state.SkipWithError(decoder.LastError());
      break;
    }
    benchmark::DoNotOptimize(rgb.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeCmyk)
    ->ArgName("ycck")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
#endif

void BM_DecodeFfmpegAndSwscale(benchmark::State& state) {
  const auto& clip = ClipPackets();
  std::vector<uint8_t> frame(kWidth * kHeight * 3);
  lensmod::PacketDecoder decoder(kWidth, kHeight, /*useLibjpeg=*/false);
  std::string error;
  if (!decoder.Open(*clip.stream, error)) std::abort();
  size_t next = 0;
  for (auto _ : state) {
    const AVPacket* packet = clip.packets[next++ % clip.packets.size()];
    if (decoder.Decode(packet, frame.data(), error) !=
        lensmod::PacketDecoder::Result::kFrame) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeFfmpegAndSwscale)->Unit(benchmark::kMicrosecond);

// The capture thread's work for one frame: demux, decode, convert into the
// frame (the clip rewinds at its end, as a looping clip does).
void BM_CaptureThreadPerFrame(benchmark::State& state) {
  const std::atomic<bool> stop{false};
  lensmod::FfmpegInput input;
  input.url = "file:" + ClipPath();
  lensmod::FfmpegSource source(input, kWidth, kHeight, stop,
                               /*useLibjpeg=*/state.range(0) != 0);
  std::string error;
  if (!source.Open(error)) std::abort();
  std::vector<uint8_t> frame(kWidth * kHeight * 3);
  for (auto _ : state) {
    auto result = source.Read(frame.data(), error);
    if (result == lensmod::ReadResult::kEnd) {
      source.Rewind();
      result = source.Read(frame.data(), error);
    }
    if (result != lensmod::ReadResult::kFrame) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) ? "libjpeg-turbo" : "FFmpeg decoder");
}
BENCHMARK(BM_CaptureThreadPerFrame)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);

// The real library, as oculix loads it.
struct Library {
  void* handle = nullptr;
  oculix::abi::InitCameraFn init = nullptr;
  oculix::abi::UnInitCameraFn uninit = nullptr;
  oculix::abi::FastSnapFn fastSnap = nullptr;
  oculix::abi::GetVideoMemoryFn getVideoMemory = nullptr;

  Library() {
    handle = dlopen(LENSMOD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) std::abort();
    init = reinterpret_cast<oculix::abi::InitCameraFn>(
        dlsym(handle, "InitCamera"));
    uninit = reinterpret_cast<oculix::abi::UnInitCameraFn>(
        dlsym(handle, "UnInitCamera"));
    fastSnap =
        reinterpret_cast<oculix::abi::FastSnapFn>(dlsym(handle, "FastSnap"));
    getVideoMemory = reinterpret_cast<oculix::abi::GetVideoMemoryFn>(
        dlsym(handle, "GetVideoMemory"));
  }
  ~Library() { dlclose(handle); }
};

void BM_FastSnapAndGetVideoMemory(benchmark::State& state) {
  setenv("LENSMOD_SOURCE", ClipPath().c_str(), 1);
  unsetenv("LENSMOD_PACE");
  Library library;
  library.init();
  std::vector<uint8_t> frame(kWidth * kHeight * 3);
  for (auto _ : state) {
    library.fastSnap();
    library.getVideoMemory(frame.data());
    benchmark::DoNotOptimize(frame.data());
  }
  library.uninit();
}
BENCHMARK(BM_FastSnapAndGetVideoMemory)->Unit(benchmark::kMicrosecond);

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The real library's capture thread on the clip at its own 10 fps while the
// caller sleeps: the process's CPU is the thread's.
void BM_CaptureThreadAtTenFps(benchmark::State& state) {
  setenv("LENSMOD_SOURCE", ClipPath().c_str(), 1);
  unsetenv("LENSMOD_PACE");
  Library library;
  constexpr double kSeconds = 20;
  for (auto _ : state) {
    library.init();
    std::this_thread::sleep_for(std::chrono::seconds(1));  // opened, warm
    const double cpuBefore = ProcessCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(
                            std::chrono::steady_clock::now() - wallBefore)
                            .count();
    library.uninit();
    state.counters["core_percent"] = 100.0 * cpu / wall;
    state.counters["cpu_us_per_frame"] = cpu * 1e6 / (wall * 10.0);
  }
}
BENCHMARK(BM_CaptureThreadAtTenFps)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
