/*
 * Holds one replaceable platform pointer, shared by the whole process; while it is null, callers
 * get the native platform.
 */
#include "platform/platform.h"

namespace oculix {
namespace {
Platform* current = nullptr;
}  // namespace

Platform& CurrentPlatform() {
  return current != nullptr ? *current : NativePlatform();
}

Platform* SetCurrentPlatform(Platform* platform) {
  Platform* previous = current;
  current = platform;
  return previous;
}

}  // namespace oculix
