// A 5x7 pixel capital-letter font for the pictures the tool draws.
#pragma once

#include <string>

namespace oculix::assetgen {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;

// True when pixel (x, y) of the glyph of `letter` is set. Letters A to Z and
// the blank are known; anything else is drawn blank.
bool GlyphPixel(char letter, int x, int y);

// Width in font pixels of `text`, with one pixel between letters.
int TextWidth(const std::string& text);

}  // namespace oculix::assetgen
