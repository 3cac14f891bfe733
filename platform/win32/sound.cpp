#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

#include "platform/win32/win32_platform.h"

namespace oculix {

// The flag bits of the platform seam are the Windows values.
static_assert(kSoundFileName == SND_FILENAME);
static_assert(kSoundAsync == SND_ASYNC);
static_assert(kSoundLoop == SND_LOOP);

Status Win32Platform::PlaySoundFile(const std::string& path, uint32_t flags) {
  // An asynchronous request is taken even when nothing can play it.
  if (waveOutGetNumDevs() == 0) return Status::Failure("no sound device");
  if (!PlaySoundA(path.c_str(), nullptr, flags)) {
    return Status::Failure("the system could not play " + path);
  }
  return Status::Ok();
}

}  // namespace oculix
