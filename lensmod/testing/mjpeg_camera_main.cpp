// loopback_mjpeg_camera: an HTTP MJPEG camera on a loopback port, for the
// scenarios that watch a network camera with the real programs (the Windows
// build under Wine among them). It films the demo room, 640x480, about ten
// pictures a second, and reads what to show from a file before each one:
//
//   calm      the quiet room (also when the file is missing)
//   intruder  a figure walking through the room
//   off       no pictures: the connection is closed, new ones at once too
//
//   loopback_mjpeg_camera MODE_FILE
//
// Prints its URL on the first line; serves until it is ended.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "jpeg/jpeg_encoder.h"
#include "lensmod/demo/demo_scene.h"
#include "lensmod/testing/loopback_camera.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr auto kPictureInterval = std::chrono::milliseconds(100);

std::string ModeIn(const char* path) {
  std::ifstream file(path);
  std::string mode;
  file >> mode;
  return mode.empty() ? "calm" : mode;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: loopback_mjpeg_camera MODE_FILE\n";
    return 2;
  }
  const char* modeFile = argv[1];
  const lensmod::DemoScene scene(kWidth, kHeight);
  std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3);
  int64_t picture = 0;  // pictures so far, on all connections
  const int64_t calmPictures = lensmod::kCalmUs / lensmod::kDemoIntervalUs;
  const int64_t crossingPictures =
      lensmod::kCrossingUs / lensmod::kDemoIntervalUs;

  lensmod::testing::LoopbackCamera camera(
      [&](int, lensmod::testing::LoopbackCamera::Connection& c) {
        if (ModeIn(modeFile) == "off" ||
            !c.Send(lensmod::testing::kMultipartAnswer)) {
          return;
        }
        while (!c.stopping()) {
          const std::string mode = ModeIn(modeFile);
          if (mode == "off") return;
          // The scene's own clock: calm before kCalmUs, a figure after it.
          const int64_t scenePicture =
              mode == "intruder" ? calmPictures + picture % crossingPictures
                                 : picture % calmPictures;
          scene.Render(scenePicture * lensmod::kDemoIntervalUs,
                       static_cast<uint64_t>(picture), rgb.data());
          ++picture;
          std::vector<uint8_t> jpeg;
          std::string error;
          if (!oculix::jpeg::EncodeToMemory({rgb.data(), kWidth, kHeight}, 85,
                                            jpeg, error)) {
            std::cerr << "loopback_mjpeg_camera: " << error << "\n";
            return;
          }
          if (!c.SendPart(std::string(jpeg.begin(), jpeg.end()))) return;
          std::this_thread::sleep_for(kPictureInterval);
        }
      });
  std::cout << camera.url() << std::endl;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
