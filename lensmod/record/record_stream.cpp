/*
 * Turns RTP data from client_ into whole compressed pictures, handed out one at a time as an
 * AVPacket. Receive feeds the depacketizer, whose callback queues access units in ready_; Open
 * runs this until a key frame is in front, and Read then takes from the queue. Read needs a
 * successful Open, and Close drops the queue and the codec parameters, while packet_ is kept for
 * the next opening.
 */
#include "lensmod/record/record_stream.h"

#include <algorithm>
#include <cstring>

#include "lensmod/ffmpeg/ffmpeg_api.h"

namespace lensmod {
namespace {

// A larger access unit is no camera's picture: the stream counts as broken.
constexpr size_t kLargestPacketBytes = 8 << 20;
// Access units waiting to be handed out: beyond this the reader is far
// behind and the oldest go.
constexpr size_t kMostWaiting = 64;
// How long Open waits for the first key frame.
constexpr int64_t kFirstKeyUs = 5'000'000;

}  // namespace

RecordStream::RecordStream(std::string url, const std::atomic<bool>& stop)
    : url_(std::move(url)), client_(stop) {}

RecordStream::~RecordStream() {
  Close();
  if (packet_ != nullptr) Ff().av_packet_free(&packet_);
}

bool RecordStream::Open(std::string& error) {
  Close();
  if (!LoadFfmpeg(error)) return false;
  if (packet_ == nullptr) packet_ = Ff().av_packet_alloc();
  codec_ = Ff().avcodec_parameters_alloc();
  if (packet_ == nullptr || codec_ == nullptr) {
    error = "out of memory";
    Close();
    return false;
  }
  if (!client_.Open(url_, error)) {
    Close();
    return false;
  }
  const RtspVideo& video = client_.video();
  codec_->codec_type = AVMEDIA_TYPE_VIDEO;
  codec_->codec_id =
      video.codec == NalCodec::kH264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;
  if (!video.parameterSets.empty()) {
    const size_t size = video.parameterSets.size();
    // Zeroed padding is required, as FFmpeg may read past the end; the buffer belongs to codec_
    // and is freed with it.
    codec_->extradata = static_cast<uint8_t*>(
        Ff().av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (codec_->extradata == nullptr) {
      error = "out of memory";
      Close();
      return false;
    }
    std::memcpy(codec_->extradata, video.parameterSets.data(), size);
    codec_->extradata_size = static_cast<int>(size);
  }
  depacketizer_ = std::make_unique<RtpDepacketizer>(
      video.codec, video.payloadType, [this](AccessUnit& unit) {
        if (ready_.size() >= kMostWaiting) ready_.pop_front();
        ready_.push_back(std::move(unit));
      });
  // The pictures before the first key frame are of no use to a clip.
  const int64_t deadline = SteadyNowUs() + kFirstKeyUs;
  for (;;) {
    while (!ready_.empty() && !ready_.front().key) ready_.pop_front();
    if (!ready_.empty()) break;
    // Checked between receives, so a stream that sends data but no key frame cannot hold Open
    // forever.
    if (SteadyNowUs() > deadline) {
      error = "no key frame for 5 seconds";
      Close();
      return false;
    }
    if (!Receive(error)) {
      Close();
      return false;
    }
  }
  // The key frame stays in the queue and is the first picture Read hands out.
  LearnSize(ready_.front());
  return true;
}

void RecordStream::LearnSize(const AccessUnit& key) {
  // FFmpeg's parser reads the size from the parameter sets, once.
  AVCodecParserContext* parser = Ff().av_parser_init(codec_->codec_id);
  AVCodecContext* context = Ff().avcodec_alloc_context3(nullptr);
  if (parser != nullptr && context != nullptr &&
      Ff().avcodec_parameters_to_context(context, codec_) >= 0) {
    // The data is one whole picture, so the parser need not wait for the start of the next one.
    parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    uint8_t* out = nullptr;
    int outSize = 0;
    Ff().av_parser_parse2(parser, context, &out, &outSize, key.data.data(),
                          static_cast<int>(key.data.size()), key.pts, key.dts,
                          0);
    // An unknown size becomes 0, never negative.
    codec_->width = std::max(parser->width, 0);
    codec_->height = std::max(parser->height, 0);
  }
  // Each is freed on its own, as either allocation may have failed.
  if (parser != nullptr) Ff().av_parser_close(parser);
  if (context != nullptr) Ff().avcodec_free_context(&context);
}

bool RecordStream::Receive(std::string& error) {
  // One call may finish no picture or several, so callers loop on ready_.
  return client_.Receive(
      [this](std::span<const uint8_t> rtp) { depacketizer_->Push(rtp); },
      error);
}

bool RecordStream::Read(AVPacket*& packet, std::string& error) {
  // Ends the life of the packet handed out last: a caller that keeps it needs its own reference,
  // as CopiedClips::Add takes.
  Ff().av_packet_unref(packet_);
  while (ready_.empty()) {
    if (!Receive(error)) return false;
  }
  const AccessUnit& unit = ready_.front();
  if (unit.data.size() > kLargestPacketBytes) {
    error = "a picture of " + std::to_string(unit.data.size()) +
            " bytes, more than any camera's";
    return false;
  }
  if (Ff().av_new_packet(packet_, static_cast<int>(unit.data.size())) < 0) {
    error = "out of memory";
    return false;
  }
  std::memcpy(packet_->data, unit.data.data(), unit.data.size());
  packet_->pts = unit.pts;
  packet_->dts = unit.dts;
  if (unit.key) packet_->flags |= AV_PKT_FLAG_KEY;
  // Only now, since unit refers to the element removed.
  ready_.pop_front();
  packet = packet_;
  return true;
}

void RecordStream::Close() {
  client_.Close();
  depacketizer_.reset();
  ready_.clear();
  if (codec_ != nullptr) Ff().avcodec_parameters_free(&codec_);
}

}  // namespace lensmod
