// SdlAudioPlayer: plays WAV files through SDL2 audio, with the behaviour of
// the Windows sound call that the core was written for:
// - an asynchronous request returns at once and the sound plays on;
// - a synchronous request returns when the sound has been played;
// - a looping request returns at once and repeats in the background until
//   the next request; asking again for the sound that is looping keeps it
//   going instead of starting it over;
// - every other request stops the sound that is playing;
// - a file that cannot be read plays a short default tone;
// - without an audio device every request returns at once, silently.
//
// The audio device is opened at a request and, when the player was made
// with an idle time, closed again once nothing played for that long: an open
// device keeps SDL's audio thread busy with silence, for months. A failure to
// start the audio system is not retried. Thread-safety: Play may be called from
// one thread at a time; SDL's audio thread reads the sound under the player's
// lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/sdl_api.h"

namespace oculix {

class SdlAudioPlayer final {
 public:
  // What the player is doing, for whoever watches it (the tests).
  struct Status {
    bool deviceOpen = false;
    bool playing = false;
    bool looping = false;
    bool defaultSound = false;  // the file could not be read
    std::string path;           // of the latest request
    uint64_t started = 0;       // requests that started a sound
    uint64_t framesPlayed = 0;  // of the current sound, loops included
    uint64_t framesPerRound = 0;
  };

  // `closeWhenIdleFor` of zero keeps the device open once opened.
  explicit SdlAudioPlayer(std::chrono::milliseconds closeWhenIdleFor =
                              std::chrono::milliseconds(0));
  // Stops the sound and closes the device.
  ~SdlAudioPlayer();
  SdlAudioPlayer(const SdlAudioPlayer&) = delete;
  SdlAudioPlayer& operator=(const SdlAudioPlayer&) = delete;

  // Plays `path` with a flag word of kSound* bits (platform/platform.h).
  // False when no audio device could be opened, with SDL's words in
  // `*reason` when given.
  bool Play(const std::string& path, uint32_t flags,
            std::string* reason = nullptr);

  Status status();

 private:
  using Samples = std::vector<int16_t>;  // interleaved stereo

  bool OpenDevice();
  // Closes the device once it has been idle for closeWhenIdleFor_.
  void CloseWhenIdle();
  std::shared_ptr<const Samples> Load(const std::string& path) const;
  static void Fill(void* player, Uint8* stream, int length);
  void FillLocked(int16_t* out, size_t samples);

  const std::chrono::milliseconds closeWhenIdleFor_;
  bool subsystemTried_ = false;
  bool subsystemStarted_ = false;
  // Loaded with the first sound; null until then, or when SDL is missing.
  const SdlApi* sdl_ = nullptr;
  std::string loadError_;
  // Opening and closing the device; never held while waiting for a sound.
  std::mutex deviceMutex_;
  SDL_AudioDeviceID device_ = 0;
  std::thread closer_;
  bool quitting_ = false;  // guarded by mutex_

  std::mutex mutex_;
  std::condition_variable ended_;
  // Guarded by mutex_; read by SDL's audio thread.
  std::shared_ptr<const Samples> sound_;
  size_t position_ = 0;    // next sample of sound_
  bool draining_ = false;  // all handed over; ends at the next fill
  Status status_;
};

}  // namespace oculix
