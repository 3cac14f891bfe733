/*
 * Turns a cue name and two switches into a WAV path and flag bits for the current platform to
 * play.
 */
#include "publish/sound_cues.h"

#include "platform/platform.h"
#include "platform/platform_names.h"
#include "settings/monitor_settings.h"

namespace oculix {

void PlaySoundCue(const std::string& name, bool loop, bool async) {
  if (!monitorSettings.soundEnabled) return;
  const std::string path = names::kSoundFolderPrefix + name + ".wav";
  uint32_t flags = kSoundFileName;
  // The two switches are independent; with neither set, kSoundFileName goes alone.
  if (async) flags |= kSoundAsync;
  if (loop) flags |= kSoundLoop;
  CurrentPlatform().PlaySoundFile(path, flags);
}

}  // namespace oculix
