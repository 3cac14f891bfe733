// Sound cues: named WAV files in "Sounds", played through the platform.
//
// When the platform cannot play at all (no sound device), the operator is
// told once on standard error and the cues stay silent from then on. Used on
// the one thread of oculix.
#pragma once

#include <string>

#include "platform/platform.h"

namespace oculix {

class SoundCues final {
 public:
  // `enabled` false keeps every cue silent (the settings' SOUND key).
  SoundCues(Platform& platform, bool enabled)
      : platform_(platform), enabled_(enabled) {}
  SoundCues(const SoundCues&) = delete;
  SoundCues& operator=(const SoundCues&) = delete;

  void PlaySoundCue(const std::string& name, bool loop, bool async);

  void SetEnabled(bool enabled) { enabled_ = enabled; }

 private:
  Platform& platform_;
  bool enabled_;
  bool deviceMissing_ = false;
};

}  // namespace oculix
