/*
 * Makes test clips with known content and checks decoded pictures against it. The graph builders
 * return lavfi descriptions that MakeClip hands to ffmpeg, and ReadCounter undoes the pattern of
 * CounterGraph, so a test can tell which frame it received. The pixel helpers expect packed RGB,
 * three bytes a pixel with no padding between rows.
 */
#include "lensmod/testing/test_clips.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/test_folder.h"

namespace lensmod::testing {

void MakeClip(const std::string& output, const std::string& graph,
              const std::vector<std::string>& codecArguments) {
  std::vector<std::string> argv = {"/usr/bin/ffmpeg",
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-nostdin",
                                   "-y",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   graph};
  argv.insert(argv.end(), codecArguments.begin(), codecArguments.end());
  argv.push_back(output);
  const auto run = oculix::testing::RunProgram(argv, ".", {}, 120);
  ASSERT_EQ(run.exitCode, 0)
      << "ffmpeg could not write " << output << ": " << run.err;
}

std::string RedBlueGraph(int width, int height, int seconds) {
  // Each colour source is half as wide and hstack joins them: a width of 640 gives two of 320. An
  // odd width loses a column to the integer division.
  const std::string half = ":s=" + std::to_string(width / 2) + "x" +
                           std::to_string(height) +
                           ":r=10:d=" + std::to_string(seconds);
  return "color=c=red" + half + "[l];color=c=blue" + half +
         "[r];[l][r]hstack,format=yuv420p";
}

std::string CounterGraph(int width, int height, int frames) {
  // X*8/W picks the bar and N/pow(2,bar) modulo 2 its bit: frame 5 has bars 0 and 2 white. The
  // commas inside the expression are escaped, since a bare one would end the filter. Chroma 128
  // keeps the picture grey.
  return "nullsrc=s=" + std::to_string(width) + "x" + std::to_string(height) +
         ":r=10,trim=end_frame=" + std::to_string(frames) +
         ",geq=lum='255*mod(floor(N/pow(2\\,floor(X*8/W)))\\,2)':cb=128:cr=128"
         ",format=yuv420p";
}

int ReadCounter(const std::vector<uint8_t>& rgb, int width, int height) {
  int value = 0;
  for (int bit = 0; bit < 8; ++bit) {
    // Samples the middle of the bar, away from edges blurred by compression: at width 640, bit 2
    // is read at 5 * 640 / 16 = 200, within the bar from 160 to 239.
    const int x = (2 * bit + 1) * width / 16;
    const size_t at = (size_t(height / 2) * size_t(width) + size_t(x)) * 3;
    const int level = (rgb[at] + rgb[at + 1] + rgb[at + 2]) / 3;
    // Lossy coding shifts black and white a little, so levels up to 55 read as 0 and those above
    // 200 as 1; anything between rejects the whole picture.
    if (level > 200) {
      value |= 1 << bit;
    } else if (level > 55) {
      return -1;
    }
  }
  return value;
}

Mean MeanColour(const std::vector<uint8_t>& rgb, int width, int x0, int y0,
                int x1, int y1) {
  double r = 0, g = 0, b = 0;
  // x1 and y1 are exclusive. The rectangle must lie inside the picture and must not be empty, or
  // the division below is by zero.
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 3;
      r += rgb[at];
      g += rgb[at + 1];
      b += rgb[at + 2];
    }
  }
  const double count = double(x1 - x0) * double(y1 - y0);
  return {r / count, g / count, b / count};
}

bool AllGrey(const std::vector<uint8_t>& rgb, size_t bytes) {
  // `bytes` may not exceed the size of `rgb`; zero bytes count as grey.
  for (size_t i = 0; i < bytes; ++i) {
    if (rgb[i] != 128) return false;
  }
  return true;
}

int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free one, which getsockname then reports.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (fd < 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  // The port is released before it is returned, so nothing reserves it until the caller binds it.
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace lensmod::testing
