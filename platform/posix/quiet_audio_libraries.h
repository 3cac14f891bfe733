// Keeps what the audio libraries print to themselves: ALSA writes a burst of
// "ALSA lib ..." lines to standard error at every failed open (no sound
// card), and SDL logs its driver choice. The operator hears of a missing
// device once, from us, in our words.
#pragma once

#include "platform/posix/sdl_api.h"

namespace oculix {

// Call before SDL's audio starts; safe to call more than once.
void QuietAudioLibraries(const SdlApi& sdl);

}  // namespace oculix
