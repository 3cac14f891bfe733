// Sound cues: named WAV files in "Sounds", played through the platform,
// gated by MonitorSettings::soundEnabled. Prints nothing.
#pragma once

#include <string>

namespace oculix {

void PlaySoundCue(const std::string& name, bool loop, bool async);

}  // namespace oculix
