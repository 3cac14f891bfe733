#include "publish/snapshot.h"

// libjpeg's header needs FILE and size_t declared first.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <cstring>
#include <limits>
#include <new>

#include "monitor/monitor_state.h"
#include "platform/platform_names.h"
#include "publish/staged_file.h"
#include "settings/monitor_settings.h"

static_assert(JPEG_LIB_VERSION == 62, "the libjpeg 6b interface is expected");

namespace oculix {

SnapshotImage snapshotImage;

namespace {

// The library's standard error manager, with a way back: a fatal encoder
// error must not end the monitor, so it jumps back into Encode instead of
// exiting the process.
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

// Encodes the picture into `out`. False, with the library's text in
// `errors.message`, when libjpeg gave up. Only objects without destructors
// live here, so the long jump skips nothing that needs cleaning up.
bool Encode(std::FILE* out, RecoveringErrors& errors) {
  jpeg_compress_struct info;
  info.err = jpeg_std_error(&errors.standard);
  errors.standard.error_exit = JumpBack;
  errors.message[0] = '\0';
  if (setjmp(errors.recovery) != 0) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, out);

  info.image_width = snapshotImage.width;
  info.image_height = snapshotImage.height;
  info.input_components = snapshotImage.components;
  info.in_color_space = static_cast<J_COLOR_SPACE>(snapshotImage.colorSpace);
  jpeg_set_defaults(&info);  // quality 75 and every other default
  jpeg_start_compress(&info, TRUE);

  const size_t rowBytes =
      static_cast<size_t>(snapshotImage.width) * snapshotImage.components;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = snapshotImage.pixels.get() + info.next_scanline * rowBytes;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

void SetSnapshotSize(uint32_t width, uint32_t height) {
  snapshotImage.width = width;
  snapshotImage.height = height;
}

void NewJpegImage() {
  snapshotImage.pixels.reset();
  // Sizes in 64 bits: a huge capture size must fail here, not wrap into a
  // small buffer that the next copy overruns.
  const uint64_t components = static_cast<uint64_t>(snapshotImage.components);
  const uint64_t used =
      uint64_t{snapshotImage.width} * snapshotImage.height * components;
  const uint64_t room = (uint64_t{snapshotImage.width} + 1) *
                        (uint64_t{snapshotImage.height} + 1) * components;
  if (used <= std::numeric_limits<uint32_t>::max() &&
      room <= std::numeric_limits<size_t>::max() / 2) {
    snapshotImage.pixels.reset(new (std::nothrow) unsigned char[room]);
  }
  std::printf("New Jpeg Image ");
  if (!snapshotImage.pixels) {
    // Monitoring goes on; every refresh then says "No Data to Write as jpg!".
    snapshotImage.byteCount = 0;
    std::puts("failed: not enough memory for the snapshot");
    return;
  }
  snapshotImage.byteCount = static_cast<uint32_t>(used);
  // Test pattern: 0 to 254 and again, so the first picture is recognisable.
  unsigned char* pixels = snapshotImage.pixels.get();
  for (uint64_t i = 0; i < used; ++i) {
    pixels[i] = static_cast<unsigned char>(i % 255u);
  }
  std::puts("ok");
}

void PassImage(const unsigned char* frame) {
  std::printf("Pass Image ");
  std::printf("JPEG Size (%u,%u) ", monitorSettings.captureWidth,
              monitorSettings.captureHeight);
  if (snapshotImage.pixels && frame != nullptr) {
    std::memcpy(snapshotImage.pixels.get(), frame, snapshotImage.byteCount);
  }
  std::puts("ok");
}

int WriteJpegFile(const std::string& path) {
  if (!snapshotImage.pixels) {
    std::puts("No Data to Write as jpg!");
    return -1;
  }
  // Encoded beside the old picture and moved over it when complete, so a
  // viewer never receives half a picture.
  StagedFile file(path, "wb");
  if (file.stream() == nullptr) {
    std::printf("Error opening output jpeg file %s\n!", path.c_str());
    return -1;
  }
  RecoveringErrors errors;
  if (!Encode(file.stream(), errors)) {
    std::printf("Error encoding jpeg file %s: %s\n", path.c_str(),
                errors.message);
    return -1;
  }
  if (!file.Commit()) {
    std::printf("Error writing jpeg file %s\n", path.c_str());
    return -1;
  }
  return 1;
}

void RefreshSnapshot() {
  std::puts("Snap ok");
  PassImage(monitorState.frameBuffer);
  std::puts(names::kSnapshotPassLine);
  std::printf("Writing JPEG File ");
  WriteJpegFile(names::kSnapshotPath);
  std::puts("ok");  // whatever the result; the next refresh tries again
  std::puts("JPEG write ok");
}

void FreeJpegImage() {
  snapshotImage.pixels.reset();
  snapshotImage.byteCount = 0;
}

}  // namespace oculix
