#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

#include "platform/win32/win32_platform.h"

namespace oculix {

// The flag bits of the platform seam are the Windows values.
static_assert(kSoundFileName == SND_FILENAME);
static_assert(kSoundAsync == SND_ASYNC);
static_assert(kSoundLoop == SND_LOOP);

void Win32Platform::PlaySoundFile(const std::string& path, uint32_t flags) {
  PlaySoundA(path.c_str(), nullptr, flags);
}

}  // namespace oculix
