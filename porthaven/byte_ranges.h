// Which part of a file a GET with a `Range` header gets: the whole file,
// one part (206), or nothing (416, every range lies past the end).
//
// Only byte ranges are known. A header that cannot be read (another unit,
// a range whose end comes before its start, stray text) is ignored, and so
// is one on an empty file: the whole file is sent. Overlapping and
// adjacent ranges are joined; ranges that stay apart after that get the
// whole file, not a multipart answer (players and download tools ask for one
// range; several apart cost the server more than the file they save).
//
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace porthaven {

struct RangeChoice {
  enum class Kind {
    kWhole,          // 200 with the whole file
    kPart,           // 206 with `first` .. `first + length - 1`
    kUnsatisfiable,  // 416
  };
  Kind kind = Kind::kWhole;
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

// The answer to the Range header `header` for a file of `size` bytes.
RangeChoice ChooseRange(std::string_view header, std::uint64_t size);

// The Content-Range value of a part, "bytes 0-499/1234", or of a 416,
// "bytes */1234".
std::string ContentRange(const RangeChoice& choice, std::uint64_t size);

}  // namespace porthaven
