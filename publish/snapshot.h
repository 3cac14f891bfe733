// SnapshotImage: the picture published as "cap.jpg", and the steps that
// fill it from the frame buffer and encode it with libjpeg.
//
// One process-wide instance, used on the one thread of oculix.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace oculix {

struct SnapshotImage {
  uint32_t width = 640;
  uint32_t height = 480;
  int32_t components = 3;
  int colorSpace = 2;  // JCS_RGB
  uint32_t byteCount = 0;
  std::unique_ptr<unsigned char[]> pixels;  // owned; rows from the top
};

extern SnapshotImage snapshotImage;

// Stores the size; the buffer follows at the next NewJpegImage.
void SetSnapshotSize(uint32_t width, uint32_t height);
// Allocates the buffer and fills it with the test pattern.
void NewJpegImage();
// Copies byteCount bytes of `frame` into the picture.
void PassImage(const unsigned char* frame);
// Encodes the picture into `path`: 1 written, -1 not written.
int WriteJpegFile(const std::string& path);
// Copies the frame buffer into the picture and writes the snapshot file.
void RefreshSnapshot();
// Frees the buffer; does nothing when there is none.
void FreeJpegImage();

}  // namespace oculix
