// Windows: Media Foundation hands out decoded pictures only, so oculix
// encodes every clip itself.
#include "lensmod/common/clip_recorder.h"

namespace lensmod {

std::unique_ptr<ClipRecorder> MakeClipRecorder(
    const char* /*recordUrl*/,
    std::function<void(const std::string&)> /*say*/) {
  return nullptr;
}

}  // namespace lensmod
