#include "publish/sound_cues.h"

namespace oculix {

// Placeholder until the cues land: plays nothing.
void PlaySoundCue(const std::string&, bool, bool) {}

}  // namespace oculix
