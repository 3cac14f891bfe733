// decode_floor: the decoding floor of an MJPEG camera. Decodes one JPEG
// picture with libjpeg-turbo, as the camera module does, FPS times a second
// for SECONDS, doing nothing else, and prints the CPU time that took as a
// percentage of one core: what watching such a camera cannot cost less than.
//
// Usage: decode_floor PICTURE [FPS [SECONDS [WIDTH HEIGHT]]]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "lensmod/common/jpeg_decoder.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) /
             1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: decode_floor PICTURE [FPS [SECONDS [WIDTH HEIGHT]]]\n",
               stderr);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<uint8_t> picture{std::istreambuf_iterator<char>(file),
                                     std::istreambuf_iterator<char>()};
  const double fps = argc > 2 ? std::atof(argv[2]) : 10.0;
  const double seconds = argc > 3 ? std::atof(argv[3]) : 30.0;
  const int width = argc > 5 ? std::atoi(argv[4]) : 640;
  const int height = argc > 5 ? std::atoi(argv[5]) : 480;
  if (picture.empty() || fps <= 0 || seconds <= 0 || width <= 0 ||
      height <= 0) {
    std::fprintf(stderr, "decode_floor: nothing to decode in %s\n", argv[1]);
    return 2;
  }
  lensmod::JpegDecoder decoder;
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3);
  const auto interval = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(1.0 / fps));
  const auto start = std::chrono::steady_clock::now();
  const double cpuBefore = CpuSeconds();
  auto due = start;
  long frames = 0;
  while (std::chrono::steady_clock::now() - start <
         std::chrono::duration<double>(seconds)) {
    if (decoder.Decode(picture.data(), picture.size(), frame.data(), width,
                       height) != lensmod::JpegDecoder::Result::kDecoded) {
      std::fprintf(stderr, "decode_floor: %s does not decode at %dx%d\n",
                   argv[1], width, height);
      return 1;
    }
    ++frames;
    due += interval;
    std::this_thread::sleep_until(due);
  }
  const double wall = std::chrono::duration<double>(
                          std::chrono::steady_clock::now() - start)
                          .count();
  std::printf("%.2f %ld\n", 100.0 * (CpuSeconds() - cpuBefore) / wall, frames);
  return 0;
}
