// Test helpers of the camera module: clips made at test time with the
// ffmpeg tool, a loopback HTTP camera, standard error capture and reading
// the pictures back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_folder.h"

namespace lensmod::testing {

// Runs ffmpeg to write `output` from a lavfi `graph`; `codecArguments`
// follow the input. Fails the current test when ffmpeg fails.
void MakeClip(const std::string& output, const std::string& graph,
              const std::vector<std::string>& codecArguments);

// A red left half and a blue right half, `seconds` long at 10 fps.
std::string RedBlueGraph(int width, int height, int seconds);
// Frame n shows n in binary as 8 vertical bars, lowest bit on the left,
// white for 1; `frames` frames at 10 fps.
std::string CounterGraph(int width, int height, int frames);
// Reads the number back from an RGB picture made from CounterGraph; -1 for
// a picture that is not a clean counter (grey, say).
int ReadCounter(const std::vector<uint8_t>& rgb, int width, int height);

// Mean colour of a rectangle of an RGB picture.
struct Mean {
  double r, g, b;
};
Mean MeanColour(const std::vector<uint8_t>& rgb, int width, int x0, int y0,
                int x1, int y1);
bool AllGrey(const std::vector<uint8_t>& rgb, size_t bytes);

// A loopback TCP port with nothing listening on it right now.
int FreeLoopbackPort();

// Captures what the process writes to standard error (file descriptor 2).
class ErrorCapture : public oculix::testing::ConsoleCapture {
 public:
  ErrorCapture() : ConsoleCapture(2) {}
};

}  // namespace lensmod::testing
