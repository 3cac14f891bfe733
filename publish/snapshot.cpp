#include "publish/snapshot.h"

namespace oculix {

SnapshotImage snapshotImage;

// Placeholders until the snapshot writer lands: they do nothing.
void SetSnapshotSize(uint32_t width, uint32_t height) {
  snapshotImage.width = width;
  snapshotImage.height = height;
}
void NewJpegImage() {}
void PassImage(const unsigned char*) {}
int WriteJpegFile(const std::string&) { return -1; }
void RefreshSnapshot() {}
void FreeJpegImage() {
  snapshotImage.pixels.reset();
  snapshotImage.byteCount = 0;
}

}  // namespace oculix
