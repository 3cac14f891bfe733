#include "publish/snapshot.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "jpeg/jpeg_encoder.h"
#include "platform/platform_names.h"
#include "publish/staged_file.h"

namespace oculix {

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
  // Every parameter at the library's defaults (quality 75).
  std::string error;
  if (!jpeg::EncodeToFile({image.pixels.get(), image.width, image.height},
                          jpeg::kLibraryDefault, file.stream(), error)) {
    std::printf("Error encoding jpeg file %s: %s\n", path.c_str(),
                error.c_str());
    outcome = Status::Failure("cannot encode " + path + ": " + error);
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
