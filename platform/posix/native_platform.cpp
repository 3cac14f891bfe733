#include "platform/posix/posix_platform.h"

namespace oculix {

Platform& NativePlatform() {
  // Never destroyed: sound threads may still run while the process ends.
  static PosixPlatform* platform = new PosixPlatform();
  return *platform;
}

PosixPlatform::~PosixPlatform() = default;

}  // namespace oculix
