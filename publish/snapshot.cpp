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

#include "platform/platform_names.h"
#include "publish/staged_file.h"

static_assert(JPEG_LIB_VERSION == 62, "the libjpeg 6b interface is expected");

namespace oculix {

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
bool Encode(const SnapshotImage& image, std::FILE* out,
            RecoveringErrors& errors) {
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

  info.image_width = image.width;
  info.image_height = image.height;
  info.input_components = image.components;
  info.in_color_space = static_cast<J_COLOR_SPACE>(image.colorSpace);
  jpeg_set_defaults(&info);  // quality 75 and every other default
  jpeg_start_compress(&info, TRUE);

  const size_t rowBytes = static_cast<size_t>(image.width) * image.components;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = image.pixels.get() + info.next_scanline * rowBytes;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

void NewJpegImage(SnapshotImage& image, uint32_t width, uint32_t height) {
  image.width = width;
  image.height = height;
  image.pixels.reset();
  // Sizes in 64 bits: a huge capture size must fail here, not wrap into a
  // small buffer that the next copy overruns.
  const uint64_t components = static_cast<uint64_t>(image.components);
  const uint64_t used = uint64_t{image.width} * image.height * components;
  const uint64_t room =
      (uint64_t{image.width} + 1) * (uint64_t{image.height} + 1) * components;
  if (used <= std::numeric_limits<uint32_t>::max() &&
      room <= std::numeric_limits<size_t>::max() / 2) {
    image.pixels.reset(new (std::nothrow) unsigned char[room]);
  }
  std::printf("New Jpeg Image ");
  if (!image.pixels) {
    // Monitoring goes on; every refresh then says "No Data to Write as jpg!".
    image.byteCount = 0;
    std::puts("failed: not enough memory for the snapshot");
    return;
  }
  image.byteCount = static_cast<uint32_t>(used);
  // Test pattern: 0 to 254 and again, so the first picture is recognisable.
  unsigned char* pixels = image.pixels.get();
  for (uint64_t i = 0; i < used; ++i) {
    pixels[i] = static_cast<unsigned char>(i % 255u);
  }
  std::puts("ok");
}

void PassImage(SnapshotImage& image, const unsigned char* frame) {
  std::printf("Pass Image ");
  std::printf("JPEG Size (%u,%u) ", image.width, image.height);
  if (image.pixels && frame != nullptr) {
    std::memcpy(image.pixels.get(), frame, image.byteCount);
  }
  std::puts("ok");
}

int WriteJpegFile(const SnapshotImage& image, const std::string& path,
                  Status* failure) {
  Status ignored = Status::Ok();
  Status& outcome = failure != nullptr ? *failure : ignored;
  outcome = Status::Ok();
  if (!image.pixels) {
    std::puts("No Data to Write as jpg!");
    outcome = Status::Failure("no picture to write (not enough memory)");
    return -1;
  }
  // Encoded beside the old picture and moved over it when complete, so a
  // viewer never receives half a picture.
  StagedFile file(path, "wb");
  if (file.stream() == nullptr) {
    std::printf("Error opening output jpeg file %s\n!", path.c_str());
    outcome = file.Failure();
    return -1;
  }
  RecoveringErrors errors;
  if (!Encode(image, file.stream(), errors)) {
    std::printf("Error encoding jpeg file %s: %s\n", path.c_str(),
                errors.message);
    outcome = Status::Failure("cannot encode " + path + ": " + errors.message);
    return -1;
  }
  if (!file.Commit()) {
    std::printf("Error writing jpeg file %s\n", path.c_str());
    outcome = file.Failure();
    return -1;
  }
  return 1;
}

Status RefreshSnapshot(SnapshotImage& image, const unsigned char* frame) {
  std::puts("Snap ok");
  PassImage(image, frame);
  std::puts(names::kSnapshotPassLine);
  std::printf("Writing JPEG File ");
  Status written = Status::Ok();
  WriteJpegFile(image, names::kSnapshotPath, &written);
  // These lines stand whatever the result (the caller reports a failure);
  // the next refresh tries again.
  std::puts("ok");
  std::puts("JPEG write ok");
  return written;
}

void FreeJpegImage(SnapshotImage& image) {
  image.pixels.reset();
  image.byteCount = 0;
}

}  // namespace oculix
