#include "lensmod/common/jpeg_decoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "contract/frame_limits.h"

namespace lensmod {

struct JpegDecoder::State {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  std::jmp_buf failed;
  char message[JMSG_LENGTH_MAX] = "";
  std::vector<uint8_t> cmykRow;  // one row of a CMYK picture
};

namespace {

// libjpeg's default would end the process; corrupt frames from a camera
// must only be skipped.
[[noreturn]] void FailDecode(j_common_ptr info) {
  auto* state = static_cast<JpegDecoder::State*>(info->client_data);
  info->err->format_message(info, state->message);
  std::longjmp(state->failed, 1);
}

// Warnings about damaged data would flood standard error on a bad link.
void IgnoreMessage(j_common_ptr) {}

// a * b / 255, rounded, for a and b of 0 to 255.
inline uint8_t Scaled(unsigned a, unsigned b) {
  const unsigned t = a * b + 128;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// Adobe's applications store CMYK inverted (255 is no ink) and mark the
// picture with their APP14 marker; libjpeg hands YCCK over in the same
// convention. Without the marker the values are plain ink.
void CmykRowToRgb(const uint8_t* cmyk, uint8_t* rgb, int width, bool inverted) {
  const unsigned flip = inverted ? 0 : 255;
  for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const unsigned white = cmyk[3] ^ flip;  // 255 - ink, the light left
    rgb[0] = Scaled(cmyk[0] ^ flip, white);
    rgb[1] = Scaled(cmyk[1] ^ flip, white);
    rgb[2] = Scaled(cmyk[2] ^ flip, white);
  }
}

}  // namespace

JpegDecoder::JpegDecoder() : JpegDecoder(Options{}) {}

JpegDecoder::JpegDecoder(Options options)
    : options_(options), state_(std::make_unique<State>()) {
  state_->info.err = jpeg_std_error(&state_->errors);
  state_->errors.error_exit = FailDecode;
  state_->errors.output_message = IgnoreMessage;
  state_->info.client_data = state_.get();
  jpeg_create_decompress(&state_->info);
}

JpegDecoder::~JpegDecoder() { jpeg_destroy_decompress(&state_->info); }

const char* JpegDecoder::LastError() const { return state_->message; }

// Only trivially destructible locals live here and in Decode and Check, as
// a failure longjmps out.
JpegDecoder::Result JpegDecoder::Start(const uint8_t* data, size_t size,
                                       int width, int height) {
  jpeg_decompress_struct* info = &state_->info;
  jpeg_mem_src(info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) {
    std::snprintf(state_->message, sizeof state_->message,
                  "tables without a picture");
    return Result::kBad;
  }
  // A picture beyond the frame limit is refused before libjpeg allocates
  // anything for it.
  if (!oculix::FrameSizeAllowed(info->image_width, info->image_height)) {
    std::snprintf(state_->message, sizeof state_->message,
                  "a picture of %ux%u, beyond the largest frame",
                  info->image_width, info->image_height);
    return Result::kBad;
  }
  const bool cmyk =
      info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
  info->out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  info->dct_method = options_.fastDct ? JDCT_IFAST : JDCT_ISLOW;
  info->do_fancy_upsampling = options_.smoothChroma ? TRUE : FALSE;
  // Pick the DCT scale (n/8) that lands on the frame's size, if any.
  for (unsigned int n = 1; n <= 16; ++n) {
    info->scale_num = n;
    info->scale_denom = 8;
    jpeg_calc_output_dimensions(info);
    if (static_cast<int>(info->output_width) == width &&
        static_cast<int>(info->output_height) == height) {
      return Result::kDecoded;
    }
  }
  return Result::kOtherSize;
}

JpegDecoder::Result JpegDecoder::Check(const uint8_t* data, size_t size,
                                       int width, int height) {
  jpeg_decompress_struct* info = &state_->info;
  state_->message[0] = '\0';
  if (setjmp(state_->failed) != 0) {
    jpeg_abort_decompress(info);
    return Result::kBad;
  }
  const Result result = Start(data, size, width, height);
  // Starting refuses what libjpeg cannot convert; for a plain (single-scan)
  // picture it reads no picture data yet.
  if (result == Result::kDecoded) jpeg_start_decompress(info);
  jpeg_abort_decompress(info);
  return result;
}

JpegDecoder::Result JpegDecoder::Decode(const uint8_t* data, size_t size,
                                        uint8_t* frame, int width, int height) {
  jpeg_decompress_struct* info = &state_->info;
  state_->message[0] = '\0';
  if (setjmp(state_->failed) != 0) {
    jpeg_abort_decompress(info);
    return Result::kBad;
  }
  const Result started = Start(data, size, width, height);
  if (started != Result::kDecoded) {
    jpeg_abort_decompress(info);
    return started;
  }
  const bool cmyk = info->out_color_space == JCS_CMYK;
  if (cmyk) state_->cmykRow.resize(static_cast<size_t>(width) * 4);
  jpeg_start_decompress(info);
  const size_t stride = static_cast<size_t>(width) * 3;
  JSAMPROW rows[16];
  while (info->output_scanline < info->output_height) {
    const JDIMENSION first = info->output_scanline;
    if (cmyk) {
      JSAMPROW row = state_->cmykRow.data();
      jpeg_read_scanlines(info, &row, 1);
      CmykRowToRgb(row, frame + stride * first, width,
                   info->saw_Adobe_marker != 0);
      continue;
    }
    // As many rows a call as the decoder makes at once (a chroma row's
    // worth).
    const JDIMENSION count =
        std::min<JDIMENSION>(16, info->output_height - first);
    for (JDIMENSION i = 0; i < count; ++i) {
      rows[i] = frame + stride * (first + i);
    }
    jpeg_read_scanlines(info, rows, count);
  }
  jpeg_finish_decompress(info);
  return Result::kDecoded;
}

}  // namespace lensmod
