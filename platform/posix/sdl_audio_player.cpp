/*
 * Holds the current sound whole in memory as 44.1 kHz stereo 16-bit samples, which SDL's audio
 * thread copies out buffer by buffer. Play opens the device if needed, swaps in the new sound
 * under mutex_ and, for a plain synchronous request, waits on ended_ until FillLocked reports the
 * end. With an idle time set, a closer thread shuts the device between sounds. Where both locks
 * are needed, deviceMutex_ is taken before mutex_; the audio thread takes only mutex_.
 */
#include "platform/posix/sdl_audio_player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/quiet_audio_libraries.h"

namespace oculix {
namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr SDL_AudioFormat kFormat = AUDIO_S16SYS;

// What the system plays for a file it cannot find: a short two-note chime
// with a pause after it, so that it also repeats well as a looping alarm.
std::shared_ptr<const std::vector<int16_t>> DefaultTone() {
  constexpr double kPi = 3.14159265358979323846;
  constexpr int kToneFrames = kRate / 4;    // 250 ms
  constexpr int kPauseFrames = kRate / 10;  // 100 ms
  auto samples = std::make_shared<std::vector<int16_t>>();
  samples->reserve((kToneFrames + kPauseFrames) * kChannels);
  for (int i = 0; i < kToneFrames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double note = i < kToneFrames / 2 ? 880.0 : 660.0;
    // The level climbs over the first 5 ms, about 220 frames, to soften the start of the chime.
    const double attack = std::min(1.0, i / (0.005 * kRate));
    const double decay = std::exp(-6.0 * t);
    const auto value = static_cast<int16_t>(9000.0 * attack * decay *
                                            std::sin(2.0 * kPi * note * t));
    samples->insert(samples->end(), kChannels, value);
  }
  samples->insert(samples->end(), kPauseFrames * kChannels, int16_t{0});
  return samples;
}

}  // namespace

SdlAudioPlayer::SdlAudioPlayer(std::chrono::milliseconds closeWhenIdleFor)
    : closeWhenIdleFor_(closeWhenIdleFor) {}

SdlAudioPlayer::~SdlAudioPlayer() {
  {
    // Set under the lock so that the closer cannot miss it between its check and its wait. The
    // closer is joined before device_ is used below without deviceMutex_.
    std::lock_guard lock(mutex_);
    quitting_ = true;
  }
  ended_.notify_all();
  if (closer_.joinable()) closer_.join();
  // Waits for SDL's audio thread, which reads this object.
  if (device_ != 0) sdl_->SDL_CloseAudioDevice(device_);
  if (subsystemStarted_) sdl_->SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudioPlayer::CloseWhenIdle() {
  std::unique_lock lock(mutex_);
  while (!quitting_) {
    // Nothing to time while a sound plays or the device is shut: sleep until notified.
    if (status_.playing || !status_.deviceOpen) {
      ended_.wait(lock);
      continue;
    }
    // The request count also betrays a sound that began and ended during the wait, which the
    // playing flag alone would miss.
    const uint64_t started = status_.started;
    const bool disturbed = ended_.wait_for(lock, closeWhenIdleFor_, [&] {
      return quitting_ || status_.playing || status_.started != started;
    });
    if (disturbed) continue;
    // Waiting for deviceMutex_ with mutex_ held could deadlock with Play. A request may slip in
    // after this unlock, hence the second look at the state under both locks.
    lock.unlock();
    {
      std::lock_guard device(deviceMutex_);
      std::unique_lock again(mutex_);
      const bool stillIdle = !status_.playing && status_.started == started;
      again.unlock();
      // Never under mutex_: closing waits for the audio thread, which takes it.
      if (stillIdle && device_ != 0) {
        sdl_->SDL_CloseAudioDevice(device_);
        device_ = 0;
        again.lock();
        status_.deviceOpen = false;
      }
    }
    lock.lock();
  }
}

bool SdlAudioPlayer::OpenDevice() {
  if (device_ != 0) return true;
  if (!subsystemTried_) {
    // Set before trying, so a failed start is final; a device that will not open is tried again at
    // the next request.
    subsystemTried_ = true;
    sdl_ = LoadSdl(loadError_);
    if (sdl_ == nullptr) return false;
    // SDL must not take over SIGINT and SIGTERM: they end the monitor.
    sdl_->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    QuietAudioLibraries(*sdl_);
    subsystemStarted_ = sdl_->SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  }
  if (!subsystemStarted_) return false;

  SDL_AudioSpec wanted{};
  wanted.freq = kRate;
  wanted.format = kFormat;
  wanted.channels = kChannels;
  wanted.samples = 1024;
  wanted.callback = &SdlAudioPlayer::Fill;
  wanted.userdata = this;
  // No changes allowed: SDL converts to whatever the hardware wants.
  device_ = sdl_->SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
  if (device_ == 0) return false;
  {
    std::lock_guard lock(mutex_);
    status_.deviceOpen = true;
  }
  sdl_->SDL_PauseAudioDevice(device_, 0);
  if (closeWhenIdleFor_.count() > 0 && !closer_.joinable()) {
    closer_ = std::thread(&SdlAudioPlayer::CloseWhenIdle, this);
  }
  return true;
}

std::shared_ptr<const std::vector<int16_t>> SdlAudioPlayer::Load(
    const std::string& path) const {
  SDL_AudioSpec spec{};
  Uint8* data = nullptr;
  Uint32 length = 0;
  if (sdl_->SDL_LoadWAV_RW(sdl_->SDL_RWFromFile(path.c_str(), "rb"), 1, &spec,
                           &data, &length) == nullptr) {
    return nullptr;
  }
  SDL_AudioCVT convert{};
  const int built =
      sdl_->SDL_BuildAudioCVT(&convert, spec.format, spec.channels, spec.freq,
                              kFormat, kChannels, kRate);
  if (built < 0 || length == 0) {
    sdl_->SDL_FreeWAV(data);
    return nullptr;
  }
  // SDL converts in place, so the buffer needs room for the largest intermediate size, len_mult
  // times the input.
  std::vector<Uint8> work(static_cast<size_t>(length) *
                          static_cast<size_t>(std::max(1, convert.len_mult)));
  std::memcpy(work.data(), data, length);
  sdl_->SDL_FreeWAV(data);
  convert.buf = work.data();
  convert.len = static_cast<int>(length);
  if (built == 1 && sdl_->SDL_ConvertAudio(&convert) != 0) return nullptr;
  const size_t bytes = built == 1 ? static_cast<size_t>(convert.len_cvt)
                                  : static_cast<size_t>(length);
  // A stereo frame is four bytes; a partial one at the end is dropped. 300 ms of 16-bit mono at
  // 22050 Hz, 13230 bytes, becomes 52920 bytes or 13230 frames.
  const size_t frames = bytes / (sizeof(int16_t) * kChannels);
  // An empty looping sound would keep FillLocked in its loop for ever.
  if (frames == 0) return nullptr;
  auto samples = std::make_shared<std::vector<int16_t>>(frames * kChannels);
  std::memcpy(samples->data(), work.data(), samples->size() * sizeof(int16_t));
  return samples;
}

bool SdlAudioPlayer::Play(const std::string& path, uint32_t flags,
                          std::string* reason) {
  std::unique_lock device(deviceMutex_);
  if (!OpenDevice()) {  // no audio device: silence
    if (reason != nullptr) {
      *reason = sdl_ != nullptr ? sdl_->SDL_GetError() : loadError_;
    }
    return false;
  }
  const bool loop = (flags & kSoundLoop) != 0;
  const bool async = (flags & kSoundAsync) != 0;
  {
    std::lock_guard lock(mutex_);
    if (loop && status_.playing && status_.looping && status_.path == path) {
      return true;  // the alarm already sounds: keep it going
    }
  }
  // Read without mutex_, so that the audio thread can go on with the old sound meanwhile.
  std::shared_ptr<const Samples> sound = Load(path);
  const bool fallback = sound == nullptr;
  if (fallback) sound = DefaultTone();

  std::unique_lock lock(mutex_);
  sound_ = sound;
  position_ = 0;
  // Left set by the old sound, this would end the new one at its first fill.
  draining_ = false;
  status_.playing = true;
  status_.looping = loop;
  status_.defaultSound = fallback;
  status_.path = path;
  status_.framesPlayed = 0;
  status_.framesPerRound = sound->size() / kChannels;
  const uint64_t ticket = ++status_.started;
  ended_.notify_all();  // the closer sees the device in use
  device.unlock();
  if (async || loop) return true;  // a looping request must return too

  // Bounded by the sound's length and a margin, so that a stalled device
  // cannot hold the monitor for ever.
  const auto limit =
      std::chrono::milliseconds(2000 + status_.framesPerRound * 1000 / kRate);
  // For 13230 frames the limit is 2300 ms; a time-out still returns true.
  ended_.wait_for(lock, limit, [&] {
    return status_.started != ticket || !status_.playing;
  });
  return true;
}

SdlAudioPlayer::Status SdlAudioPlayer::status() {
  std::lock_guard lock(mutex_);
  return status_;
}

void SdlAudioPlayer::Fill(void* player, Uint8* stream, int length) {
  static_cast<SdlAudioPlayer*>(player)->FillLocked(
      reinterpret_cast<int16_t*>(stream),
      static_cast<size_t>(length) / sizeof(int16_t));
}

void SdlAudioPlayer::FillLocked(int16_t* out, size_t samples) {
  std::lock_guard lock(mutex_);
  size_t written = 0;
  if (draining_) {
    // The last part went out with the previous buffer, which the device
    // has taken by now: the sound has been played.
    draining_ = false;
    status_.playing = false;
    ended_.notify_all();
  }
  while (status_.playing && written < samples) {
    if (position_ == sound_->size()) {
      if (!status_.looping) {
        // The sound still counts as playing until the next fill. With 1024-frame buffers, 13230
        // frames take 12 full fills; the 13th copies the last 942, sets this flag and adds 82
        // frames of silence, and the 14th wakes the waiting Play.
        draining_ = true;
        break;
      }
      position_ = 0;
    }
    const size_t count =
        std::min(sound_->size() - position_, samples - written);
    std::memcpy(out + written, sound_->data() + position_,
                count * sizeof(int16_t));
    position_ += count;
    written += count;
    status_.framesPlayed += count / kChannels;
  }
  // The device plays the whole buffer, so what the sound did not fill must be silence.
  std::fill(out + written, out + samples, int16_t{0});
}

}  // namespace oculix
