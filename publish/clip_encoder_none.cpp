// The encoder of a build without FFmpeg: no clips, said as the reason.
#include "publish/clip_encoder.h"

namespace oculix {

struct ClipEncoder::State {};

bool ClipEncoder::BuiltIn() { return false; }

Status ClipEncoder::Load() {
  return Status::Failure("this build of oculix has no video encoder (FFmpeg)");
}

ClipEncoder::ClipEncoder() = default;
ClipEncoder::~ClipEncoder() = default;

Status ClipEncoder::Open(std::FILE*, uint32_t, uint32_t) { return Load(); }

Status ClipEncoder::AddJpeg(const uint8_t*, size_t, int64_t) { return Load(); }

Status ClipEncoder::Written() const { return Status::Ok(); }

Status ClipEncoder::Finish() { return Load(); }

}  // namespace oculix
