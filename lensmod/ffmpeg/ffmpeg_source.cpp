/*
 * Reads packets from a clip, stream or device and turns them into frames. Open tries the option
 * sets until OpenWith gets a container, a video stream and a decoder; Read then pulls packets
 * until the decoder yields a picture. The stop flag and a deadline, checked by Interrupted, bound
 * both FFmpeg's blocking calls and Read's own loops. At the end of the input draining_ switches
 * Read from the file to the decoder's leftovers, until Rewind or Close clears it.
 */
#include "lensmod/ffmpeg/ffmpeg_source.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "lensmod/common/picture_limits.h"
#include "lensmod/ffmpeg/ffmpeg_api.h"
#include "lensmod/ffmpeg/ffmpeg_error.h"

namespace lensmod {
namespace {

// A live source silent for this long counts as lost.
constexpr int64_t kSilenceLimitUs = 5'000'000;
// How often a polled camera is asked for its next picture.
constexpr std::chrono::milliseconds kPollPause{5};
// Clips without a usable frame rate play at this one.
constexpr int64_t kDefaultIntervalUs = 40'000;

}  // namespace

// `stop` is kept by reference and must outlive the source.
FfmpegSource::FfmpegSource(FfmpegInput input, int width, int height,
                           const std::atomic<bool>& stop, bool useLibjpeg)
    : input_(std::move(input)),
      stop_(stop),
      decoder_(width, height, useLibjpeg),
      maxPacketBytes_(MaxPictureBytes(width, height)) {}

// The packet survives Close so that reopening can reuse it, hence it is freed here. A non-null
// packet_ also proves that the function table was loaded.
FfmpegSource::~FfmpegSource() {
  Close();
  if (packet_ != nullptr) Ff().av_packet_free(&packet_);
}

// FFmpeg calls this during blocking operations, with the `this` given in OpenWith; a nonzero
// result makes them give up with AVERROR_EXIT. A deadline of 0 means none has been armed.
int FfmpegSource::Interrupted(void* self) {
  auto* source = static_cast<FfmpegSource*>(self);
  if (source->stop_.load()) return 1;
  const int64_t deadline = source->deadlineUs_.load();
  return deadline != 0 && Ff().av_gettime_relative() > deadline ? 1 : 0;
}

// Both values are microseconds: armed at 12,000,000, the deadline is 17,000,000.
void FfmpegSource::ArmDeadline() {
  deadlineUs_ = Ff().av_gettime_relative() + kSilenceLimitUs;
}

bool FfmpegSource::Open(std::string& error) {
  Close();
  // A forced format is looked up by name, which finds a device input only after libavdevice has
  // registered it.
  const bool loaded =
      input_.format.empty() ? LoadFfmpeg(error) : LoadFfmpegDevices(error);
  if (!loaded) return false;
  if (packet_ == nullptr) packet_ = Ff().av_packet_alloc();
  if (packet_ == nullptr) {
    error = "out of memory";
    return false;
  }
  // Each failed set overwrites `error`, so the caller sees the last one's reason. The default
  // holds one empty set, which still gives one try.
  for (const auto& options : input_.optionSets) {
    if (stop_.load()) break;
    if (OpenWith(options, error)) return true;
  }
  return false;
}

bool FfmpegSource::OpenWith(
    const std::vector<std::pair<std::string, std::string>>& options,
    std::string& error) {
  // Allocated here, not by avformat_open_input, so that the interrupt callback already guards the
  // opening itself.
  format_ = Ff().avformat_alloc_context();
  if (format_ == nullptr) {
    error = "out of memory";
    return false;
  }
  format_->interrupt_callback = {&FfmpegSource::Interrupted, this};
  // With this flag av_read_frame may return EAGAIN instead of waiting; Read does the polling.
  if (input_.poll) format_->flags |= AVFMT_FLAG_NONBLOCK;
  AVDictionary* dictionary = nullptr;
  for (const auto& [key, value] : options) {
    Ff().av_dict_set(&dictionary, key.c_str(), value.c_str(), 0);
  }
  const AVInputFormat* forced =
      input_.format.empty() ? nullptr
                            : Ff().av_find_input_format(input_.format.c_str());
  // Armed once for both steps: opening and probing share the same 5 seconds.
  ArmDeadline();
  int result = Ff().avformat_open_input(&format_, input_.url.c_str(), forced,
                                        &dictionary);
  // FFmpeg leaves the options it did not use in the dictionary, which remains ours to free.
  Ff().av_dict_free(&dictionary);
  if (result < 0) {
    error = result == AVERROR_EXIT ? "no answer for 5 seconds"
                                   : FfmpegError(result);
    Ff().avformat_close_input(&format_);
    return false;
  }
  result = Ff().avformat_find_stream_info(format_, nullptr);
  if (result < 0) {
    error = result == AVERROR_EXIT ? "no picture for 5 seconds"
                                   : FfmpegError(result);
    Close();
    return false;
  }
  stream_ =
      Ff().av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream_ < 0) {
    error = "no video in it";
    Close();
    return false;
  }
  const AVStream* stream = format_->streams[stream_];
  if (!decoder_.Open(*stream->codecpar, error)) {
    Close();
    return false;
  }
  // Stays 0 for a live source. For a clip, 25/1 gives 40,000 microseconds and 30000/1001 gives
  // 33,367.
  intervalUs_ = 0;
  if (!input_.live) {
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    intervalUs_ = rate.num > 0 && rate.den > 0
                      ? Ff().av_rescale(1'000'000, rate.den, rate.num)
                      : kDefaultIntervalUs;
    // An absurd rate such as 3,000,000 per second rounds to 0, which would leave the clip without
    // pacing.
    if (intervalUs_ <= 0) intervalUs_ = kDefaultIntervalUs;
  }
  draining_ = false;
  // Comes last, when nothing can fail any more, so that sinkOpen_ pairs this Opened with one Lost
  // in Close.
  if (input_.sink != nullptr && input_.live) {
    input_.sink->Opened(*stream->codecpar, stream->time_base.num,
                        stream->time_base.den);
    sinkOpen_ = true;
  }
  return true;
}

ReadResult FfmpegSource::Read(uint8_t* frame, std::string& error) {
  if (format_ == nullptr) {
    error = "not open";
    return ReadResult::kFailed;
  }
  // Whatever bytes come, a source that yields no picture for this long
  // counts as lost.
  ArmDeadline();
  // Keeps OwnJpeg from returning the previous picture's bytes if this read yields none.
  ownJpegSize_ = 0;
  for (;;) {
    if (stop_.load()) {
      error = "stopped";
      return ReadResult::kFailed;
    }
    // Needed besides the callback: packets that keep arriving without giving a picture may never
    // make FFmpeg block.
    if (Interrupted(this) != 0) {
      error = "no picture for 5 seconds";
      return ReadResult::kFailed;
    }
    if (draining_) {
      // The end of the file: hand out what the decoder still holds.
      const auto result = decoder_.Decode(nullptr, frame, error);
      // draining_ stays set, so further calls hand out the remaining pictures one by one; any
      // other result means the decoder is empty or has failed.
      if (result == PacketDecoder::Result::kFrame) return ReadResult::kFrame;
      if (input_.live) {
        error = "the stream ended";
        return ReadResult::kFailed;
      }
      return ReadResult::kEnd;
    }
    int read = Ff().av_read_frame(format_, packet_);
    while (read == AVERROR(EAGAIN) && Interrupted(this) == 0) {
      std::this_thread::sleep_for(kPollPause);
      read = Ff().av_read_frame(format_, packet_);
    }
    // Still EAGAIN here means Interrupted ended the polling, so it is reported like an interrupted
    // blocking read.
    if (read == AVERROR(EAGAIN)) read = AVERROR_EXIT;
    if (read == AVERROR_EOF) {
      draining_ = true;
      continue;
    }
    if (read < 0) {
      error =
          read == AVERROR_EXIT ? "no picture for 5 seconds" : FfmpegError(read);
      // A clip whose read fails at the physical end of its file is treated as ended, and its
      // buffered pictures are still shown.
      if (!input_.live && format_->pb != nullptr &&
          Ff().avio_feof(format_->pb)) {
        draining_ = true;
        continue;
      }
      return ReadResult::kFailed;
    }
    if (static_cast<size_t>(packet_->size) > maxPacketBytes_) {
      error =
          TooLargeMessage(static_cast<size_t>(packet_->size), maxPacketBytes_);
      Ff().av_packet_unref(packet_);
      return ReadResult::kFailed;
    }
    PacketDecoder::Result result = PacketDecoder::Result::kNeedMore;
    if (packet_->stream_index == stream_) {
      // The sink gets the packet before decoding, so it also receives those that yield no picture.
      if (sinkOpen_) input_.sink->Add(*packet_);
      result = decoder_.Decode(packet_, frame, error);
      // The bytes must be copied before the unref below releases them.
      if (result == PacketDecoder::Result::kFrame && decoder_.mjpeg()) {
        KeepOwnJpeg(*packet_);
      }
    }
    Ff().av_packet_unref(packet_);
    if (result == PacketDecoder::Result::kFrame) return ReadResult::kFrame;
    if (result == PacketDecoder::Result::kFailed) return ReadResult::kFailed;
  }
}

void FfmpegSource::KeepOwnJpeg(const AVPacket& packet) {
  const auto size = static_cast<size_t>(packet.size);
  // The buffer never shrinks, so ownJpegSize_, not its size(), tells how much is valid.
  if (ownJpeg_.size() < size) ownJpeg_.resize(size);
  std::copy(packet.data, packet.data + size, ownJpeg_.begin());
  ownJpegSize_ = size;
}

bool FfmpegSource::Rewind() {
  if (format_ == nullptr || input_.live) return false;
  // Asks for a position at or before timestamp 0, then falls back to the older seek call if that
  // is refused.
  if (Ff().avformat_seek_file(format_, stream_, INT64_MIN, 0, 0, 0) < 0 &&
      Ff().av_seek_frame(format_, stream_, 0, AVSEEK_FLAG_BACKWARD) < 0) {
    return false;
  }
  // Drops pictures from before the seek and lets a drained decoder accept packets again.
  decoder_.Flush();
  draining_ = false;
  return true;
}

// May be called repeatedly, and on a source that never opened: the flag and the null check skip
// what is already done.
void FfmpegSource::Close() {
  if (sinkOpen_) input_.sink->Lost();
  sinkOpen_ = false;
  decoder_.Close();
  if (format_ != nullptr) Ff().avformat_close_input(&format_);
  stream_ = -1;
  draining_ = false;
}

}  // namespace lensmod
