// SnapshotImage: the picture published as "cap.jpg", and the steps that
// fill it from the frame buffer and encode it with libjpeg.
//
// The Monitor owns the one picture; used on the one thread of oculix.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/status.h"

namespace oculix {

struct SnapshotImage {
  uint32_t width = 640;
  uint32_t height = 480;
  int32_t components = 3;
  int colorSpace = 2;  // JCS_RGB
  uint32_t byteCount = 0;
  std::unique_ptr<unsigned char[]> pixels;  // owned; rows from the top
};

// Sets the size, allocates the buffer and fills it with the test pattern.
void NewJpegImage(SnapshotImage& image, uint32_t width, uint32_t height);
// Copies byteCount bytes of `frame` into the picture.
void PassImage(SnapshotImage& image, const unsigned char* frame);
// Encodes the picture into `path`: 1 written, -1 not written, with the
// reason in `*failure` when given.
int WriteJpegFile(const SnapshotImage& image, const std::string& path,
                  Status* failure = nullptr);
// Copies `frame` into the picture and writes the snapshot file; the result
// of the write.
Status RefreshSnapshot(SnapshotImage& image, const unsigned char* frame);
// Frees the buffer; does nothing when there is none.
void FreeJpegImage(SnapshotImage& image);

}  // namespace oculix
