// Photographs as backdrops for the scripted scenes: a picture file read
// through FFmpeg, cut to the frame's shape around its middle and scaled to
// the frame's size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oculix::motiscope::bench {

// The photograph at `path` as width x height RGB pixels; empty with `error`
// set when it cannot be read.
std::vector<uint8_t> LoadBackdrop(const std::string& path, int width,
                                  int height, std::string& error);

}  // namespace oculix::motiscope::bench
