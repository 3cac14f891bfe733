#include "publish/sound_cues.h"

#include <cstdint>

#include "platform/platform.h"
#include "platform/platform_names.h"
#include "settings/monitor_settings.h"

namespace oculix {

void PlaySoundCue(const std::string& name, bool loop, bool async) {
  if (!monitorSettings.soundEnabled) return;
  uint32_t flags = kSoundFileName;
  if (async) flags |= kSoundAsync;
  if (loop) flags |= kSoundLoop;
  // The platform ignores failures; a missing file plays a default sound.
  CurrentPlatform().PlaySoundFile(
      std::string(names::kSoundFolderPrefix) + name + ".wav", flags);
}

}  // namespace oculix
