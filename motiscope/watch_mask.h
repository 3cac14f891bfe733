// The watch mask: a picture beside oculix.ini, "mask.png" or "mask.pgm",
// whose dark pixels are never watched. Read once when the module starts,
// scaled to the frame size while it is read, and scaled again to any other
// frame size a channel takes.
//
// A mask file is read one row at a time, so memory is that of the frame
// whatever the file's size; a file larger than kMaxMaskFileBytes is refused
// unread.
//
// Plain functions; safe to call from any thread on distinct values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oculix::motiscope {

// A 16-bit PGM of the largest frame (7680x4320) fits, and a black and
// white PNG of any side up to kMaxMaskSide compresses to far less; a larger
// file is no mask anyone painted for a camera.
inline constexpr uint64_t kMaxMaskFileBytes = 64ull * 1024 * 1024;
inline constexpr long kMaxMaskSide = 16384;

// A mask leaving less of the view than this watched is refused: the alarm
// would arm and never see anyone.
inline constexpr double kLeastWatchedShare = 0.01;
// Below this share a mask is warned about: it may be painted the wrong way.
inline constexpr double kFewWatchedShare = 0.10;

// A grey picture, rows from the top; empty when there is no mask.
struct MaskPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> grey;

  bool empty() const { return grey.empty(); }
};

// Reads a mask picture and scales it to `width` x `height` (nearest pixel)
// as its rows come: binary or plain PGM (P5, P2) of any depth, or PNG where
// the build has libpng. The format is told by the content; a file that is
// neither is named after what its name promises ("not a PNG picture").
// Returns false and says why in `error`.
bool ReadMaskPicture(const std::string& path, int width, int height,
                     MaskPicture& picture, std::string& error);

// The mask of the working directory, "mask.png", else "mask.pgm", scaled
// to `width` x `height`. None is silently no mask; a file that cannot be
// read is said once on standard error and is no mask either. A mask that
// watches less than kFewWatchedShare of the view is warned about; one that
// watches less than kLeastWatchedShare is refused: `refusal` then says why
// and the picture is empty.
MaskPicture LoadWatchMask(int width, int height, std::string& refusal);

// `picture` scaled to width x height (nearest pixel): 1 where watched, 0
// where the picture is darker than mid grey. Empty for an empty picture.
std::vector<uint8_t> ScaleMask(const MaskPicture& picture, int width,
                               int height);

// The share of the view `picture` leaves watched, from 0 to 1; 1 for no
// mask.
double WatchedShare(const MaskPicture& picture);

}  // namespace oculix::motiscope
