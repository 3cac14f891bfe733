/*
 * Makes numbered JPEGs for tests by editing encoder output at the level of marker segments.
 * WebcamFrame chains the steps: encode noise, drop the Huffman tables, insert the number. The
 * number's segment must stay first after SOI, because NumberOf looks in that one place.
 */
#include "live/testing/webcam_jpeg.h"

#include <string>

#include "jpeg/jpeg_encoder.h"

namespace oculix::live::testing {

Bytes EncodedPicture(std::uint32_t width, std::uint32_t height,
                     std::uint32_t seed) {
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 3);
  // The odd multiplier gives different seeds different start states, and the same seed repeats its
  // picture.
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& pixel : pixels) {
    state = state * 1664525u + 1013904223u;
    // Takes the top byte, since the low bits of such a generator repeat after short periods.
    pixel = static_cast<std::uint8_t>(state >> 24);
  }
  Bytes out;
  std::string error;
  jpeg::EncodeToMemory({pixels.data(), width, height}, 90, out, error);
  return out;
}

Bytes WithoutTables(const Bytes& jpeg) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  std::size_t at = 2;
  // Stops at SOS, whose entropy-coded data has no length to step by; the rest is copied as it is.
  while (at + 4 <= jpeg.size() && jpeg[at + 1] != 0xDA) {
    // The length counts its own two bytes but not the marker: 0x00 0x1F is 31, so the next marker
    // lies 33 bytes on.
    const std::size_t end =
        at + 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
    if (jpeg[at + 1] != 0xC4)
      out.insert(out.end(), jpeg.begin() + at, jpeg.begin() + end);
    at = end;
  }
  out.insert(out.end(), jpeg.begin() + at, jpeg.end());
  return out;
}

Bytes Numbered(const Bytes& jpeg, std::uint32_t number) {
  const std::string text = "frame " + std::to_string(number);
  // The two length bytes count too: "frame 7" has 7 characters and gives 9.
  const std::size_t length = text.size() + 2;
  std::string segment = "\xFF\xFE";
  segment += static_cast<char>(length >> 8);
  segment += static_cast<char>(length & 0xFF);
  segment += text;
  Bytes out;
  out.reserve(jpeg.size() + segment.size());
  out.push_back(jpeg[0]);
  out.push_back(jpeg[1]);
  for (char c : segment) out.push_back(static_cast<std::uint8_t>(c));
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

std::optional<std::uint32_t> NumberOf(const Bytes& jpeg) {
  if (jpeg.size() < 6 || jpeg[2] != 0xFF || jpeg[3] != 0xFE) return {};
  const std::size_t length = std::size_t{jpeg[4]} << 8 | jpeg[5];
  if (jpeg.size() < 4 + length || length < 8) return {};
  const std::string text(jpeg.begin() + 6, jpeg.begin() + 4 + length);
  if (text.rfind("frame ", 0) != 0) return {};
  return static_cast<std::uint32_t>(std::stoul(text.substr(6)));
}

Bytes WebcamFrame(std::uint32_t number, std::uint32_t width,
                  std::uint32_t height) {
  return Numbered(WithoutTables(EncodedPicture(width, height, number)), number);
}

}  // namespace oculix::live::testing
