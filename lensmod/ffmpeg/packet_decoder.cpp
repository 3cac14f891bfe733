#include "lensmod/ffmpeg/packet_decoder.h"

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

#include "lensmod/common/picture_limits.h"
#include "lensmod/ffmpeg/ffmpeg_api.h"
#include "lensmod/ffmpeg/ffmpeg_error.h"

namespace lensmod {

PacketDecoder::PacketDecoder(int width, int height, bool useLibjpeg)
    : width_(width), height_(height), useLibjpeg_(useLibjpeg) {}

PacketDecoder::~PacketDecoder() {
  Close();
  if (picture_ != nullptr) Ff().av_frame_free(&picture_);
  if (scaler_ != nullptr) Ff().sws_freeContext(scaler_);
}

bool PacketDecoder::Open(const AVCodecParameters& stream, std::string& error) {
  Close();
  stream_ = Ff().avcodec_parameters_alloc();
  if (stream_ == nullptr ||
      Ff().avcodec_parameters_copy(stream_, &stream) < 0) {
    error = "out of memory";
    return false;
  }
  isMjpeg_ = stream.codec_id == AV_CODEC_ID_MJPEG;
  jpegOtherSize_ = false;
  const AVCodecDescriptor* kind = Ff().avcodec_descriptor_get(stream.codec_id);
  interFrames_ =
      kind != nullptr && (kind->props & AV_CODEC_PROP_INTRA_ONLY) == 0;
  // A stream joined between key frames (any camera's) would decode to
  // grey guesses until the next one.
  awaitingKey_ = interFrames_;
  if (picture_ == nullptr) picture_ = Ff().av_frame_alloc();
  if (picture_ == nullptr) {
    error = "out of memory";
    return false;
  }
  // MJPEG opens FFmpeg's decoder only for pictures libjpeg cannot place.
  if (isMjpeg_ && useLibjpeg_) return true;
  return OpenCodec(error);
}

bool PacketDecoder::OpenCodec(std::string& error) {
  const AVCodec* codec = Ff().avcodec_find_decoder(stream_->codec_id);
  if (codec == nullptr) {
    error = std::string("no decoder for ") +
            Ff().avcodec_get_name(stream_->codec_id);
    return false;
  }
  codec_ = Ff().avcodec_alloc_context3(codec);
  if (codec_ == nullptr) {
    error = "out of memory";
    return false;
  }
  Ff().avcodec_parameters_to_context(codec_, stream_);
  // One thread: frame threading would add a frame of latency and a set of
  // picture buffers per thread, and the capture already runs beside the
  // caller.
  codec_->thread_count = 1;
  codec_->thread_type = 0;
  codec_->flags |= AV_CODEC_FLAG_LOW_DELAY;
  // A picture whose headers claim more is refused before it is allocated.
  codec_->max_pixels = oculix::kMaxFramePixels;
  const int opened = Ff().avcodec_open2(codec_, codec, nullptr);
  if (opened < 0) {
    error = FfmpegError(opened);
    Ff().avcodec_free_context(&codec_);
    return false;
  }
  return true;
}

void PacketDecoder::Close() {
  if (codec_ != nullptr) Ff().avcodec_free_context(&codec_);
  if (stream_ != nullptr) Ff().avcodec_parameters_free(&stream_);
  isMjpeg_ = false;
}

void PacketDecoder::Flush() {
  if (codec_ != nullptr) Ff().avcodec_flush_buffers(codec_);
  awaitingKey_ = interFrames_;
}

PacketDecoder::Result PacketDecoder::Decode(const AVPacket* packet,
                                            uint8_t* frame,
                                            std::string& error) {
  if (stream_ == nullptr) {
    error = "decoder not open";
    return Result::kFailed;
  }
  if (isMjpeg_ && useLibjpeg_ && !jpegOtherSize_ && packet != nullptr) {
    const auto result =
        jpeg_.Decode(packet->data, static_cast<size_t>(packet->size), frame,
                     width_, height_);
    if (result == JpegDecoder::Result::kDecoded) return Result::kFrame;
    // The pictures of a stream keep their size: no need to ask again.
    jpegOtherSize_ = result == JpegDecoder::Result::kOtherSize;
  }
  if (codec_ == nullptr) {
    // Nothing is buffered where FFmpeg's decoder never ran.
    if (packet == nullptr) return Result::kNeedMore;
    if (!OpenCodec(error)) return Result::kFailed;
  }
  if (awaitingKey_ && packet != nullptr) {
    if ((packet->flags & AV_PKT_FLAG_KEY) == 0) return Result::kNeedMore;
    awaitingKey_ = false;
  }
  const int sent = Ff().avcodec_send_packet(codec_, packet);
  if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) {
    // A damaged packet: the stream goes on with the next one.
    return Result::kNeedMore;
  }
  return Receive(frame, error);
}

PacketDecoder::Result PacketDecoder::Receive(uint8_t* frame,
                                             std::string& error) {
  const int received = Ff().avcodec_receive_frame(codec_, picture_);
  if (received == AVERROR(EAGAIN)) return Result::kNeedMore;
  if (received == AVERROR_EOF) {
    error = "end of stream";
    return Result::kNeedMore;
  }
  if (received < 0) {
    error = FfmpegError(received);
    return Result::kFailed;
  }
  // A picture the decoder had to patch up (a reference lost when the
  // camera changed its resolution, say) is no picture of the scene.
  if ((picture_->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
    Ff().av_frame_unref(picture_);
    return Result::kNeedMore;
  }
  const bool converted = Convert(*picture_, frame);
  Ff().av_frame_unref(picture_);
  if (!converted) {
    error = "cannot convert the camera's pictures";
    return Result::kFailed;
  }
  return Result::kFrame;
}

bool PacketDecoder::Convert(const AVFrame& picture, uint8_t* frame) {
  auto format = static_cast<AVPixelFormat>(picture.format);
  // The JPEG formats are full-range YUV; swscale wants the plain format
  // and the range said explicitly.
  int fullRange = picture.color_range == AVCOL_RANGE_JPEG;
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
      format = AV_PIX_FMT_YUV420P;
      fullRange = 1;
      break;
    case AV_PIX_FMT_YUVJ422P:
      format = AV_PIX_FMT_YUV422P;
      fullRange = 1;
      break;
    case AV_PIX_FMT_YUVJ444P:
      format = AV_PIX_FMT_YUV444P;
      fullRange = 1;
      break;
    case AV_PIX_FMT_YUVJ440P:
      format = AV_PIX_FMT_YUV440P;
      fullRange = 1;
      break;
    default:
      break;
  }
  // One pass from the decoder's planes into the caller's frame. At the
  // same size swscale takes its unscaled converter; to another size its
  // fast bilinear path, which costs a fraction of the exact filter and is
  // as good for finding movement.
  const int flags = picture.width == width_ && picture.height == height_
                        ? SWS_POINT
                        : SWS_FAST_BILINEAR;
  if (format == AV_PIX_FMT_YUV420P &&
      ConvertI420(picture, fullRange != 0, frame)) {
    return true;
  }
  SwsContext* scaler = Ff().sws_getCachedContext(
      scaler_, picture.width, picture.height, format, width_, height_,
      AV_PIX_FMT_RGB24, flags, nullptr, nullptr, nullptr);
  if (scaler == nullptr) {
    scaler_ = nullptr;
    return false;
  }
  if (scaler != scaler_ || fullRange != scalerRange_) {
    const int* coefficients = Ff().sws_getCoefficients(SWS_CS_DEFAULT);
    Ff().sws_setColorspaceDetails(scaler, coefficients, fullRange, coefficients,
                                  1, 0, 1 << 16, 1 << 16);
    scaler_ = scaler;
    scalerRange_ = fullRange;
  }
  uint8_t* planes[4] = {frame, nullptr, nullptr, nullptr};
  int strides[4] = {width_ * 3, 0, 0, 0};
  Ff().sws_scale(scaler_, picture.data, picture.linesize, 0, picture.height,
                 planes, strides);
  return true;
}

bool PacketDecoder::ConvertI420(const AVFrame& picture, bool fullRange,
                                uint8_t* frame) {
  const uint8_t* y = picture.data[0];
  const uint8_t* u = picture.data[1];
  const uint8_t* v = picture.data[2];
  int yStride = picture.linesize[0];
  int uStride = picture.linesize[1];
  int vStride = picture.linesize[2];
  // Rows from the bottom are left to libswscale.
  if (yStride <= 0 || uStride <= 0 || vStride <= 0) return false;
  if (picture.width != width_ || picture.height != height_) {
    const int chromaWidth = (width_ + 1) / 2;
    const size_t lumaBytes = size_t(width_) * size_t(height_);
    const size_t chromaBytes = size_t(chromaWidth) * size_t((height_ + 1) / 2);
    scaled_.resize(lumaBytes + 2 * chromaBytes);
    uint8_t* sy = scaled_.data();
    uint8_t* su = sy + lumaBytes;
    uint8_t* sv = su + chromaBytes;
    // Box when shrinking by 2 or more (every source pixel counts, no
    // aliasing), bilinear otherwise: libyuv picks.
    if (libyuv::I420Scale(y, yStride, u, uStride, v, vStride, picture.width,
                          picture.height, sy, width_, su, chromaWidth, sv,
                          chromaWidth, width_, height_,
                          libyuv::kFilterBox) != 0) {
      return false;
    }
    y = sy;
    u = su;
    v = sv;
    yStride = width_;
    uStride = vStride = chromaWidth;
  }
  // RAW is libyuv's name for R, G, B in memory order.
  const auto convert = fullRange ? libyuv::J420ToRAW : libyuv::I420ToRAW;
  return convert(y, yStride, u, uStride, v, vStride, frame, width_ * 3, width_,
                 height_) == 0;
}

}  // namespace lensmod
