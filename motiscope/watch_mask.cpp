/*
 * Turns a PNG or PGM picture of some other size into a grey picture of the frame's size, and
 * judges how much of the view it leaves watched. LoadWatchMask picks the file, ReadMaskPicture
 * checks its size, tells the format by the first bytes and hands the open file to ReadPgm or
 * ReadPng. Both decoders feed grey rows to a RowScaler, which writes straight into the caller's
 * picture, so that picture needs its size and pixels before decoding starts. A failed read returns
 * false with a reason and leaves the picture empty. ScaleMask and WatchedShare both count level
 * 128 and up as watched.
 */
#include "motiscope/watch_mask.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#if defined(MOTISCOPE_HAS_PNG)
#include <png.h>
#endif

namespace oculix::motiscope {
namespace {

// Nearest-pixel scaling of a source picture into `target` while the
// source's rows come one at a time, top to bottom.
class RowScaler {
 public:
  RowScaler(long sourceWidth, long sourceHeight, MaskPicture& target)
      : sourceHeight_(sourceHeight), target_(target) {
    columns_.resize(static_cast<size_t>(target.width));
    for (int x = 0; x < target.width; ++x) {
      // Takes the source pixel under the middle of each target pixel: 4 columns into 2 gives (0 +
      // 2) / 2 = 1 and (4 + 2) / 2 = 3. Worked out once, as the choice is the same for every row.
      columns_[static_cast<size_t>(x)] = static_cast<size_t>(std::min<int64_t>(
          (int64_t{x} * sourceWidth + sourceWidth / 2) / target.width,
          sourceWidth - 1));
    }
  }

  // `grey` holds source row `y`, one level (0 to 255) a pixel.
  void Take(long y, const uint8_t* grey) {
    // A source row may fill several target rows or none: 2 rows into 5 use row 0 twice and row 1
    // three times, while 2 rows into 1 use row 1 only. The test is for equality, so if a needed
    // row were left out or came late, next_ would stay put and the rest of the target would never
    // be filled.
    while (next_ < target_.height && SourceRow(next_) == y) {
      uint8_t* out =
          target_.grey.data() +
          static_cast<size_t>(next_) * static_cast<size_t>(target_.width);
      for (size_t x = 0; x < columns_.size(); ++x) out[x] = grey[columns_[x]];
      ++next_;
    }
  }

 private:
  long SourceRow(int targetRow) const {
    return static_cast<long>(std::min<int64_t>(
        (int64_t{targetRow} * sourceHeight_ + sourceHeight_ / 2) /
            target_.height,
        sourceHeight_ - 1));
  }

  const long sourceHeight_;
  // Held by reference: the picture must outlive the scaler and keep its size meanwhile.
  MaskPicture& target_;
  std::vector<size_t> columns_;
  int next_ = 0;
};

// Skips blanks and comments of a PGM; true when a number followed, which
// is then read with the one character after it.
bool NextNumber(std::FILE* file, long& value) {
  int c = std::getc(file);
  for (;;) {
    if (c == '#') {
      while (c != EOF && c != '\n') c = std::getc(file);
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      c = std::getc(file);
    } else {
      break;
    }
  }
  if (c < '0' || c > '9') return false;
  value = 0;
  while (c >= '0' && c <= '9') {
    value = value * 10 + (c - '0');
    // Stops long before a long could overflow, however many digits the file holds.
    if (value > 1000000) return false;
    // The loop ends having consumed one character past the number. After the depth of a binary PGM
    // that is the single separator, so the file then stands at the first pixel byte, even if that
    // byte looks like a blank.
    c = std::getc(file);
  }
  if (c == '#') std::ungetc(c, file);  // a comment right after a number
  return true;
}

bool ReadPgm(std::FILE* file, uint64_t fileBytes, MaskPicture& picture,
             std::string& error) {
  char magic[2] = {};
  // Anything but P5 is read as plain text; ReadMaskPicture lets only P5 and P2 come here.
  const bool binary =
      std::fread(magic, 1, 2, file) == 2 && magic[0] == 'P' && magic[1] == '5';
  long width = 0, height = 0, depth = 0;
  if (!NextNumber(file, width) || !NextNumber(file, height) ||
      !NextNumber(file, depth) || width < 1 || height < 1 ||
      width > kMaxMaskSide || height > kMaxMaskSide || depth < 1 ||
      depth > 65535) {
    error = "its PGM header is broken";
    return false;
  }
  const size_t sampleBytes = depth > 255 ? 2 : 1;
  const size_t rowBytes = static_cast<size_t>(width) * sampleBytes;
  // What the header announces is checked against the file before anything
  // of that size is needed.
  if (binary) {
    // Only binary samples have a fixed size. For "P5 2 2 255" and a newline the pixels start at
    // byte 11, so a file of 12 bytes is refused, as 11 + 4 are needed. A plain PGM that is too
    // short shows up in the loop below, when a number is missing.
    const long at = std::ftell(file);
    if (at < 0 ||
        fileBytes < static_cast<uint64_t>(at) +
                        uint64_t{rowBytes} * static_cast<uint64_t>(height)) {
      error = "it ends before its last pixel";
      return false;
    }
  }
  std::vector<uint8_t> raw(binary ? rowBytes : 0);
  std::vector<uint8_t> grey(static_cast<size_t>(width));
  RowScaler scaler(width, height, picture);
  for (long y = 0; y < height; ++y) {
    if (binary && std::fread(raw.data(), 1, rowBytes, file) != rowBytes) {
      error = "it ends before its last pixel";
      return false;
    }
    for (size_t x = 0; x < grey.size(); ++x) {
      long level = 0;
      if (!binary) {
        if (!NextNumber(file, level)) {
          error = "it ends before its last pixel";
          return false;
        }
      } else if (sampleBytes == 2) {
        // Two-byte samples come with the high byte first.
        level = (long{raw[2 * x]} << 8) | raw[2 * x + 1];
      } else {
        level = raw[x];
      }
      // Stretches 0..depth to 0..255: with depth 15, level 7 becomes 119 and level 8 becomes 136.
      // A sample above the depth is cut to it, or the result would pass 255 and wrap round to a
      // dark level.
      grey[x] = static_cast<uint8_t>(std::min(level, depth) * 255 / depth);
    }
    scaler.Take(y, grey.data());
  }
  return true;
}

#if defined(MOTISCOPE_HAS_PNG)
// An interlaced PNG gives its rows only after its last pass, so it is read
// whole, up to this size.
constexpr size_t kMaxInterlacedBytes = 16u * 1024 * 1024;

// What a PNG read keeps. libpng reports errors by a jump: everything the
// read changes lives here, outside the function that sets the jump.
struct PngRead {
  std::jmp_buf jump;
  char message[256] = {};
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<uint8_t> rows;  // one row, or a whole interlaced picture
  std::vector<uint8_t> grey;
  std::optional<RowScaler> scaler;

  // Also right after a failed creation: libpng does nothing when png is still null.
  ~PngRead() { png_destroy_read_struct(&png, &info, nullptr); }
};

// libpng requires that an error handler does not return. The message is copied first, since it may
// lie in a stack frame that the jump discards.
void OnPngError(png_structp png, png_const_charp message) {
  auto* read = static_cast<PngRead*>(png_get_error_ptr(png));
  std::snprintf(read->message, sizeof read->message, "%s", message);
  std::longjmp(read->jump, 1);
}

// Warnings are the library's chatter; the outcome says what matters.
void OnPngWarning(png_structp, png_const_charp) {}

// The grey levels of one row of gray or gray and alpha: transparent
// pixels count as white, watched.
void GreyOfRow(const uint8_t* row, size_t channels,
               std::vector<uint8_t>& grey) {
  for (size_t x = 0; x < grey.size(); ++x) {
    const unsigned level = row[x * channels];
    const unsigned alpha = channels == 2 ? row[x * channels + 1] : 255;
    // Blends the pixel over white. Black with alpha 0 gives 255, with alpha 127 gives 128 and is
    // still watched, and with alpha 128 gives 127 and is not.
    grey[x] = static_cast<uint8_t>((level * alpha + 255 * (255 - alpha)) / 255);
  }
}

bool ReadPngRows(PngRead& r, std::FILE* file, MaskPicture& picture) {
  // An error in the libpng calls below lands here a second time, with the reason in r.message. The
  // jump runs no destructors, so locals of this function must stay plain values; whatever owns
  // memory belongs in PngRead, which ReadPng destroys on its normal return.
  if (setjmp(r.jump) != 0) return false;
  png_init_io(r.png, file);
  // Has to precede png_read_info, which then reports a larger picture as an error before any row
  // is read.
  png_set_user_limits(r.png, kMaxMaskSide, kMaxMaskSide);
  png_read_info(r.png, r.info);
  const png_uint_32 width = png_get_image_width(r.png, r.info);
  const png_uint_32 height = png_get_image_height(r.png, r.info);
  png_set_expand(r.png);  // palette, low depths and tRNS to plain levels
  png_set_strip_16(r.png);
  // The type is still that of the file here, and a palette type carries the colour bit too, so
  // palettes also become grey. The 1 asks for a silent conversion, the negative weights for
  // libpng's defaults.
  if ((png_get_color_type(r.png, r.info) & PNG_COLOR_MASK_COLOR) != 0) {
    png_set_rgb_to_gray_fixed(r.png, 1, -1, -1);
  }
  const int passes = png_set_interlace_handling(r.png);
  // Channels and row bytes describe the converted rows only after this call, so every
  // transformation has to be set before it.
  png_read_update_info(r.png, r.info);
  const size_t channels = png_get_channels(r.png, r.info);
  const size_t rowBytes = png_get_rowbytes(r.png, r.info);
  r.grey.resize(width);
  r.scaler.emplace(width, height, picture);
  if (passes == 1) {
    r.rows.resize(rowBytes);
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(r.png, r.rows.data(), nullptr);
      GreyOfRow(r.rows.data(), channels, r.grey);
      r.scaler->Take(y, r.grey.data());
    }
    return true;
  }
  // A grey picture of 4096x4096 just fits; with an alpha channel it takes twice the bytes and is
  // refused.
  if (uint64_t{rowBytes} * height > kMaxInterlacedBytes) {
    std::snprintf(r.message, sizeof r.message,
                  "it is an interlaced PNG of %ux%u, too large to read; save "
                  "it without interlacing",
                  static_cast<unsigned>(width), static_cast<unsigned>(height));
    return false;
  }
  r.rows.resize(rowBytes * height);
  // Each pass visits all rows but adds only its own pixels, so the buffer must keep what earlier
  // passes wrote. The scaler gets the rows afterwards, once they are complete.
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(r.png, r.rows.data() + rowBytes * y, nullptr);
    }
  }
  for (png_uint_32 y = 0; y < height; ++y) {
    GreyOfRow(r.rows.data() + rowBytes * y, channels, r.grey);
    r.scaler->Take(y, r.grey.data());
  }
  return true;
}

bool ReadPng(std::FILE* file, MaskPicture& picture, std::string& error) {
  PngRead read;
  read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, OnPngError,
                                    OnPngWarning);
  if (read.png != nullptr) read.info = png_create_info_struct(read.png);
  if (read.png == nullptr || read.info == nullptr) {
    error = "not enough memory to read it";
    return false;
  }
  if (ReadPngRows(read, file, picture)) return true;
  error = read.message;
  return false;
}
#endif

// Only the end of `text` is lowered, so `suffix` must be given in lower case; "MASK.PNG" then
// matches ".png".
bool EndsWith(const std::string& text, const char* suffix) {
  const size_t size = std::strlen(suffix);
  if (text.size() < size) return false;
  std::string tail = text.substr(text.size() - size);
  for (char& c : tail) c = static_cast<char>(std::tolower(c));
  return tail == suffix;
}

// The reason for a file that is neither format, by what its name promises.
std::string NeitherFormat(const std::string& path) {
  if (EndsWith(path, ".png")) {
    return "not a PNG picture (it does not start as one)";
  }
  if (EndsWith(path, ".pgm")) {
    return "not a PGM picture (it must start with P5 or P2)";
  }
  return "neither a PNG nor a PGM picture";
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool ReadMaskPicture(const std::string& path, int width, int height,
                     MaskPicture& picture, std::string& error) {
  picture = MaskPicture{};
  if (width < 1 || height < 1 || width > kMaxMaskSide ||
      height > kMaxMaskSide) {
    error = "the frame size is not usable";
    return false;
  }
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  std::error_code sizeError;
  const uintmax_t bytes = std::filesystem::file_size(path, sizeError);
  if (sizeError) {
    error = sizeError.message();
    return false;
  }
  if (bytes > kMaxMaskFileBytes) {
    error = "it is " + std::to_string(bytes / (1024 * 1024)) +
            " MB, more than the 64 MB a mask may have";
    return false;
  }
  unsigned char head[8] = {};
  const size_t headBytes = std::fread(head, 1, sizeof head, file.get());
  // Both decoders check the first bytes themselves and expect to start at the beginning.
  std::rewind(file.get());
  const bool png =
      headBytes == 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0;
  const bool pgm =
      headBytes >= 2 && head[0] == 'P' && (head[1] == '5' || head[1] == '2');
  picture.width = width;
  picture.height = height;
  // Must come before decoding, because RowScaler writes through this buffer without growing it.
  picture.grey.assign(static_cast<size_t>(width) * height, 255);
  bool read = false;
  if (png) {
#if defined(MOTISCOPE_HAS_PNG)
    read = ReadPng(file.get(), picture, error);
#else
    error = "this build reads PGM masks only; save it as mask.pgm";
#endif
  } else if (pgm) {
    read = ReadPgm(file.get(), bytes, picture, error);
  } else {
    error = NeitherFormat(path);
  }
  // A decoder may fail after some rows were already written; a half-filled mask must not get out.
  if (!read) picture = MaskPicture{};
  return read;
}

MaskPicture LoadWatchMask(int width, int height, std::string& refusal) {
  refusal.clear();
  for (const char* name : {"mask.png", "mask.pgm"}) {
    std::FILE* probe = std::fopen(name, "rb");
    // Only a missing file leads on to the next name. A mask.png that exists but cannot be opened
    // goes on to ReadMaskPicture and is reported, rather than being passed over for mask.pgm.
    if (probe == nullptr && errno == ENOENT) continue;
    if (probe != nullptr) std::fclose(probe);
    MaskPicture picture;
    std::string error;
    if (!ReadMaskPicture(name, width, height, picture, error)) {
      std::fprintf(stderr,
                   "Motiscope: %s cannot be read (%s); the whole view is "
                   "watched. Save it again as a black and white picture, or "
                   "remove it\n",
                   name, error.c_str());
      // `refusal` stays empty here, which tells the caller this case from a mask refused for
      // hiding too much.
      return {};
    }
    const double share = WatchedShare(picture);
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.1f%%", share * 100);
    // The share is that of the scaled picture. With 100x100 pixels, 50 white ones (0.5%) are
    // refused, exactly 100 are accepted with the warning below, and 1000 pass silently.
    if (share < kLeastWatchedShare) {
      refusal = std::string(name) + " leaves " + percent +
                " of the view watched, too little to see anyone (at least "
                "1% must be white): paint the part to watch white, or "
                "remove " +
                name;
      return {};
    }
    if (share < kFewWatchedShare) {
      std::fprintf(stderr,
                   "Motiscope: %s leaves only %s of the view watched; "
                   "movement in its dark part is never seen (paint the part "
                   "to watch white)\n",
                   name, percent);
    }
    return picture;
  }
  return {};
}

std::vector<uint8_t> ScaleMask(const MaskPicture& picture, int width,
                               int height) {
  if (picture.empty()) return {};
  std::vector<uint8_t> watch(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    // Same choice of pixels as RowScaler, so a picture scaled here matches one scaled while it was
    // read.
    const size_t from =
        static_cast<size_t>((int64_t{y} * picture.height + picture.height / 2) /
                            height) *
        picture.width;
    for (int x = 0; x < width; ++x) {
      const size_t column = static_cast<size_t>(
          (int64_t{x} * picture.width + picture.width / 2) / width);
      watch[static_cast<size_t>(y) * width + x] =
          picture.grey[from + std::min(column, size_t(picture.width - 1))] >=
          128;
    }
  }
  return watch;
}

double WatchedShare(const MaskPicture& picture) {
  // No mask means all is watched; this also keeps the division below from a zero size.
  if (picture.empty()) return 1.0;
  const auto watched =
      std::count_if(picture.grey.begin(), picture.grey.end(),
                    [](uint8_t level) { return level >= 128; });
  return static_cast<double>(watched) /
         static_cast<double>(picture.grey.size());
}

}  // namespace oculix::motiscope
