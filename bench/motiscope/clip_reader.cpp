/*
 * Turns a video file into a run of RGB pictures with FFmpeg. The constructor opens the container,
 * picks a video stream and opens its decoder; the first step it finds failing leaves a message in
 * error_, which makes Next refuse from then on. Next alternates between asking the decoder for a
 * frame and feeding it packets until a frame comes out, then scales that frame into the caller's
 * buffer.
 */
#include "clip_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libswscale/swscale.h>
}

namespace oculix::motiscope::bench {
namespace {

std::string Describe(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

struct ClipReader::Codec {
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  SwsContext* scaler = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  bool draining = false;

  // Also runs after a constructor that returned early: members not reached are still null, which
  // these FFmpeg calls accept.
  ~Codec() {
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
  }
};

ClipReader::ClipReader(const std::string& path) : codec_(new Codec) {
  Codec& c = *codec_;
  int result = avformat_open_input(&c.format, path.c_str(), nullptr, nullptr);
  if (result < 0) {
    error_ = "cannot open " + path + ": " + Describe(result);
    return;
  }
  result = avformat_find_stream_info(c.format, nullptr);
  if (result < 0) {
    error_ = "cannot read " + path + ": " + Describe(result);
    return;
  }
  const AVCodec* codec = nullptr;
  c.stream =
      av_find_best_stream(c.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (c.stream < 0) {
    error_ = path + " has no video stream: " + Describe(c.stream);
    return;
  }
  c.decoder = avcodec_alloc_context3(codec);
  c.packet = av_packet_alloc();
  c.frame = av_frame_alloc();
  if (c.decoder == nullptr || c.packet == nullptr || c.frame == nullptr) {
    error_ = "out of memory";
    return;
  }
  avcodec_parameters_to_context(c.decoder,
                                c.format->streams[c.stream]->codecpar);
  result = avcodec_open2(c.decoder, codec, nullptr);
  if (result < 0) {
    error_ = "cannot decode " + path + ": " + Describe(result);
    return;
  }
  // Fixes the output size for the whole clip; Next scales a frame of any other size to it.
  width_ = c.decoder->width;
  height_ = c.decoder->height;
}

// Defined here because unique_ptr can only delete Codec where the type is complete.
ClipReader::~ClipReader() = default;

bool ClipReader::Next(std::vector<uint8_t>& rgb) {
  if (!error_.empty() || codec_->decoder == nullptr) return false;
  Codec& c = *codec_;
  while (true) {
    // Receiving comes before sending, since one packet may give several frames or none; EAGAIN
    // means the decoder wants more input.
    const int received = avcodec_receive_frame(c.decoder, c.frame);
    if (received == 0) break;
    if (received == AVERROR_EOF) return false;
    if (received != AVERROR(EAGAIN)) {
      error_ = "decoding failed: " + Describe(received);
      return false;
    }
    if (c.draining) return false;
    const int read = av_read_frame(c.format, c.packet);
    if (read < 0) {
      c.draining = true;
      // The null packet marks the end of input, so the decoder hands out the frames it still holds
      // back for reordering.
      avcodec_send_packet(c.decoder, nullptr);
      continue;
    }
    if (c.packet->stream_index == c.stream) {
      avcodec_send_packet(c.decoder, c.packet);
    }
    av_packet_unref(c.packet);
  }
  // Reuses the scaler while frame size and pixel format stay the same, and builds a new one when
  // they change.
  c.scaler = sws_getCachedContext(c.scaler, c.frame->width, c.frame->height,
                                  static_cast<AVPixelFormat>(c.frame->format),
                                  width_, height_, AV_PIX_FMT_RGB24,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (c.scaler == nullptr) {
    error_ = "cannot convert the frames to RGB";
    return false;
  }
  // Rows are packed without padding: 640x480 gives strides of 1920 and 921600 bytes in all.
  rgb.resize(static_cast<size_t>(width_) * height_ * 3);
  uint8_t* planes[4] = {rgb.data(), nullptr, nullptr, nullptr};
  int strides[4] = {width_ * 3, 0, 0, 0};
  sws_scale(c.scaler, c.frame->data, c.frame->linesize, 0, c.frame->height,
            planes, strides);
  av_frame_unref(c.frame);
  return true;
}

}  // namespace oculix::motiscope::bench
