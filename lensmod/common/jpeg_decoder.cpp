#include "lensmod/common/jpeg_decoder.h"

#include <csetjmp>
#include <cstdio>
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
};

namespace {

// libjpeg's default would end the process; corrupt frames from a camera
// must only be skipped.
[[noreturn]] void FailDecode(j_common_ptr info) {
  auto* state = static_cast<JpegDecoder::State*>(info->client_data);
  std::longjmp(state->failed, 1);
}

// Warnings about damaged data would flood standard error on a bad link.
void IgnoreMessage(j_common_ptr) {}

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

// Only trivially destructible locals live here, as a failure longjmps out.
JpegDecoder::Result JpegDecoder::Decode(const uint8_t* data, size_t size,
                                        uint8_t* frame, int width, int height) {
  jpeg_decompress_struct* info = &state_->info;
  if (setjmp(state_->failed) != 0) {
    jpeg_abort_decompress(info);
    return Result::kBad;
  }
  jpeg_mem_src(info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) {
    jpeg_abort_decompress(info);
    return Result::kBad;
  }
  // A picture beyond the frame limit is refused before libjpeg allocates
  // anything for it.
  if (!oculix::FrameSizeAllowed(info->image_width, info->image_height)) {
    jpeg_abort_decompress(info);
    return Result::kBad;
  }
  info->out_color_space = JCS_RGB;
  info->dct_method = options_.fastDct ? JDCT_IFAST : JDCT_ISLOW;
  info->do_fancy_upsampling = options_.smoothChroma ? TRUE : FALSE;
  // Pick the DCT scale (n/8) that lands on the frame's size, if any.
  bool fits = false;
  for (unsigned int n = 1; n <= 16 && !fits; ++n) {
    info->scale_num = n;
    info->scale_denom = 8;
    jpeg_calc_output_dimensions(info);
    fits = static_cast<int>(info->output_width) == width &&
           static_cast<int>(info->output_height) == height;
  }
  if (!fits) {
    jpeg_abort_decompress(info);
    return Result::kOtherSize;
  }
  jpeg_start_decompress(info);
  const size_t stride = static_cast<size_t>(width) * 3;
  while (info->output_scanline < info->output_height) {
    JSAMPROW row = frame + stride * info->output_scanline;
    jpeg_read_scanlines(info, &row, 1);
  }
  jpeg_finish_decompress(info);
  return Result::kDecoded;
}

}  // namespace lensmod
