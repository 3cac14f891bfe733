// The picture served in place of the snapshot once the monitor has stopped:
// a red stop sign over the words "MONITOR STOPPED".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "contract/frame_limits.h"

namespace oculix::assetgen {

// The size of the usual snapshot it stands in for.
inline constexpr int kPictureWidth = kDefaultFrameWidth;
inline constexpr int kPictureHeight = kDefaultFrameHeight;

// RGB, 3 bytes a pixel, rows from the top.
std::vector<uint8_t> StoppedPicture();

// Encodes an RGB picture as a JPEG file. False when the file could not be
// opened or written.
bool WriteJpegFile(const std::string& path, const std::vector<uint8_t>& rgb,
                   int width, int height, int quality);

}  // namespace oculix::assetgen
