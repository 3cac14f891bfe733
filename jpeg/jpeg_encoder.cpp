#include "jpeg/jpeg_encoder.h"

// libjpeg's header needs FILE and size_t declared first.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <cstdlib>

static_assert(JPEG_LIB_VERSION == 62, "the libjpeg 6b interface is expected");

namespace oculix::jpeg {
namespace {

// The library's standard error manager, with a way back: a fatal error
// jumps back into Encode instead of exiting the process.
struct RecoveringErrors {
  jpeg_error_mgr standard;
  std::jmp_buf recovery;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JumpBack(j_common_ptr info) {
  auto* errors = reinterpret_cast<RecoveringErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->recovery, 1);
}

// Where the encoded bytes go.
struct Destination {
  std::FILE* file = nullptr;
  unsigned char** memory = nullptr;
  unsigned long* memorySize = nullptr;
  bool fastDct = false;
};

// Only objects without destructors live here, so the long jump skips
// nothing that needs cleaning up.
bool Encode(const RgbPicture& picture, int quality, Destination to,
            std::string& error) {
  RecoveringErrors errors;
  jpeg_compress_struct info;
  info.err = jpeg_std_error(&errors.standard);
  errors.standard.error_exit = JumpBack;
  errors.message[0] = '\0';
  if (setjmp(errors.recovery) != 0) {
    jpeg_destroy_compress(&info);
    error = errors.message;
    return false;
  }
  jpeg_create_compress(&info);
  if (to.file != nullptr) {
    jpeg_stdio_dest(&info, to.file);
  } else {
    jpeg_mem_dest(&info, to.memory, to.memorySize);
  }
  info.image_width = picture.width;
  info.image_height = picture.height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  if (quality != kLibraryDefault) jpeg_set_quality(&info, quality, TRUE);
  if (to.fastDct) info.dct_method = JDCT_IFAST;
  jpeg_start_compress(&info, TRUE);
  const size_t rowBytes = size_t{picture.width} * 3;
  while (info.next_scanline < info.image_height) {
    auto* row =
        const_cast<JSAMPLE*>(picture.pixels + info.next_scanline * rowBytes);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

bool EncodeToFile(const RgbPicture& picture, int quality, std::FILE* out,
                  std::string& error) {
  return Encode(picture, quality, {.file = out}, error);
}

bool EncodeToMemory(const RgbPicture& picture, int quality,
                    std::vector<uint8_t>& out, std::string& error) {
  unsigned char* encoded = nullptr;
  unsigned long encodedSize = 0;
  const bool done =
      Encode(picture, quality, {.memory = &encoded, .memorySize = &encodedSize},
             error);
  if (done) out.assign(encoded, encoded + encodedSize);
  std::free(encoded);  // the library's buffer, also after a failure
  return done;
}

bool EncodeToBuffer(const RgbPicture& picture, int quality, uint8_t* buffer,
                    size_t capacity, size_t& size, std::string& error) {
  // libjpeg writes into a given buffer and moves to one of its own only
  // when the picture does not fit.
  unsigned char* encoded = buffer;
  unsigned long encodedSize = capacity;
  const bool done = Encode(
      picture, quality,
      {.memory = &encoded, .memorySize = &encodedSize, .fastDct = true}, error);
  if (encoded != buffer) {
    std::free(encoded);
    if (done) error = "the picture needs more than the buffer's bytes";
    return false;
  }
  size = encodedSize;
  return done;
}

}  // namespace oculix::jpeg
