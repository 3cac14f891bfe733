// The watch mask: a picture beside oculix.ini, "mask.png" or "mask.pgm",
// whose dark pixels are never watched. Read once when the module starts,
// scaled to each frame size a channel takes.
//
// Plain functions; safe to call from any thread on distinct values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oculix::motiscope {

// A grey picture, rows from the top; empty when there is no mask.
struct MaskPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> grey;

  bool empty() const { return grey.empty(); }
};

// Reads a mask picture: binary or plain PGM (P5, P2) of any depth, or PNG
// where the build has libpng. Returns false and says why in `error`.
bool ReadMaskPicture(const std::string& path, MaskPicture& picture,
                     std::string& error);

// The mask of the working directory: "mask.png", else "mask.pgm". None is
// silently no mask; a file that cannot be read is said once on standard
// error and is no mask either.
MaskPicture LoadWatchMask();

// `picture` scaled to width x height (nearest pixel): 1 where watched, 0
// where the picture is darker than mid grey. Empty for an empty picture.
std::vector<uint8_t> ScaleMask(const MaskPicture& picture, int width,
                               int height);

}  // namespace oculix::motiscope
