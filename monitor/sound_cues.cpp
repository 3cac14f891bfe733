/*
 * Turns a cue name into a WAV path and flags for the platform, and gives up on sound after the
 * first failure.
 */
#include "monitor/sound_cues.h"

#include <cstdio>

#include "platform/platform_names.h"

namespace oculix {

void SoundCues::PlaySoundCue(const std::string& name, bool loop, bool async) {
  // Nothing clears deviceMissing_, so SetEnabled(true) cannot bring cues back after a failure.
  if (!enabled_ || deviceMissing_) return;
  const std::string path = names::kSoundFolderPrefix + name + ".wav";
  uint32_t flags = kSoundFileName;
  if (async) flags |= kSoundAsync;
  if (loop) flags |= kSoundLoop;
  const Status played = platform_.PlaySoundFile(path, flags);
  if (!played) {
    // Asking again at every cue would only repeat the failure.
    deviceMissing_ = true;
    std::fprintf(stderr,
                 "oculix: no sound device (%s); sound cues are off until "
                 "oculix is restarted\n",
                 played.reason().c_str());
  }
}

}  // namespace oculix
