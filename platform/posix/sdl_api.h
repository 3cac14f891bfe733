// SDL2, loaded the first time a sound is played or a message box shown.
//
// Most installations never play a sound (SOUND(OFF), a server without a
// sound card): linking SDL would still map it and the libraries it needs
// into every run, some 4 MB of resident memory for nothing.
#pragma once

#include <SDL.h>

#include <string>

namespace oculix {

#define OCULIX_SDL_FUNCTIONS(X) \
  X(SDL_GetError)               \
  X(SDL_SetHint)                \
  X(SDL_LogSetOutputFunction)   \
  X(SDL_InitSubSystem)          \
  X(SDL_QuitSubSystem)          \
  X(SDL_OpenAudioDevice)        \
  X(SDL_PauseAudioDevice)       \
  X(SDL_CloseAudioDevice)       \
  X(SDL_RWFromFile)             \
  X(SDL_LoadWAV_RW)             \
  X(SDL_FreeWAV)                \
  X(SDL_BuildAudioCVT)          \
  X(SDL_ConvertAudio)           \
  X(SDL_ShowSimpleMessageBox)

struct SdlApi {
#define OCULIX_SDL_MEMBER(name) decltype(&::name) name = nullptr;
  OCULIX_SDL_FUNCTIONS(OCULIX_SDL_MEMBER)
#undef OCULIX_SDL_MEMBER
};

// The library's functions, loaded once and kept for the process; null when
// SDL2 cannot be loaded, with the loader's reason in `error`.
const SdlApi* LoadSdl(std::string& error);

}  // namespace oculix
