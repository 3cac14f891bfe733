#include "platform/posix/posix_platform.h"

namespace oculix {

// Placeholder until the audio backend lands: plays nothing.
void PosixPlatform::PlaySoundFile(const std::string&, uint32_t) {}

}  // namespace oculix
