#include "lensmod/record/record_stream.h"

#include "lensmod/ffmpeg/ffmpeg_api.h"
#include "lensmod/ffmpeg/ffmpeg_error.h"

namespace lensmod {
namespace {

// A stream silent for this long counts as lost.
constexpr int64_t kSilenceLimitUs = 5'000'000;
// A larger packet is no camera's picture: the stream counts as broken.
constexpr int kLargestPacketBytes = 8 << 20;

}  // namespace

RecordStream::RecordStream(std::string url, const std::atomic<bool>& stop)
    : url_(std::move(url)), stop_(stop) {}

RecordStream::~RecordStream() {
  Close();
  if (packet_ != nullptr) Ff().av_packet_free(&packet_);
}

int RecordStream::Interrupted(void* self) {
  auto* stream = static_cast<RecordStream*>(self);
  if (stream->stop_.load()) return 1;
  return Ff().av_gettime_relative() > stream->deadlineUs_.load() ? 1 : 0;
}

bool RecordStream::Open(std::string& error) {
  Close();
  if (!LoadFfmpeg(error)) return false;
  if (packet_ == nullptr) packet_ = Ff().av_packet_alloc();
  format_ = Ff().avformat_alloc_context();
  if (packet_ == nullptr || format_ == nullptr) {
    error = "out of memory";
    Close();
    return false;
  }
  format_->interrupt_callback = {&RecordStream::Interrupted, this};
  AVDictionary* options = nullptr;
  // TCP passes firewalls and loses no packets of a large picture.
  Ff().av_dict_set(&options, "rtsp_transport", "tcp", 0);
  deadlineUs_ = Ff().av_gettime_relative() + kSilenceLimitUs;
  int result =
      Ff().avformat_open_input(&format_, url_.c_str(), nullptr, &options);
  Ff().av_dict_free(&options);
  if (result < 0) {
    error = result == AVERROR_EXIT ? "no answer for 5 seconds"
                                   : FfmpegError(result);
    Ff().avformat_close_input(&format_);
    return false;
  }
  result = Ff().avformat_find_stream_info(format_, nullptr);
  stream_ = result < 0 ? -1
                       : Ff().av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO,
                                                  -1, -1, nullptr, 0);
  if (stream_ < 0) {
    error = result == AVERROR_EXIT ? "no picture for 5 seconds"
            : result < 0           ? FfmpegError(result)
                                   : "no video in it";
    Close();
    return false;
  }
  return true;
}

const AVStream& RecordStream::video() const {
  return *format_->streams[stream_];
}

bool RecordStream::Read(AVPacket*& packet, std::string& error) {
  Ff().av_packet_unref(packet_);
  deadlineUs_ = Ff().av_gettime_relative() + kSilenceLimitUs;
  for (;;) {
    const int read = Ff().av_read_frame(format_, packet_);
    if (read < 0) {
      error = read == AVERROR_EXIT  ? "no picture for 5 seconds"
              : read == AVERROR_EOF ? "the stream ended"
                                    : FfmpegError(read);
      return false;
    }
    if (packet_->stream_index == stream_) break;
    Ff().av_packet_unref(packet_);
  }
  if (packet_->size > kLargestPacketBytes) {
    error = "a packet of " + std::to_string(packet_->size) +
            " bytes, more than any camera's picture";
    return false;
  }
  packet = packet_;
  return true;
}

void RecordStream::Close() {
  if (format_ != nullptr) Ff().avformat_close_input(&format_);
  stream_ = -1;
}

}  // namespace lensmod
