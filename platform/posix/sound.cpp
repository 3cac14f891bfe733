#include "platform/posix/posix_platform.h"
#include "platform/posix/sdl_audio_player.h"

namespace oculix {

Status PosixPlatform::PlaySoundFile(const std::string& path, uint32_t flags) {
  // One player for the process, made at the first cue and never destroyed:
  // SDL's audio thread may still run while the process ends.
  // The device closes after 5 s of quiet, so an idle monitor costs nothing.
  static SdlAudioPlayer* player =
      new SdlAudioPlayer(std::chrono::milliseconds(5000));
  std::string reason;
  if (!player->Play(path, flags, &reason)) return Status::Failure(reason);
  return Status::Ok();
}

}  // namespace oculix
