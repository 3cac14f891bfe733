// PacketDecoder: turns the compressed packets of one video stream into RGB
// frames of exactly the requested size. MJPEG pictures go through
// libjpeg-turbo straight into the frame when its DCT scaling lands on the
// requested size (cheaper than FFmpeg's decoder, measured in
// bench/lensmod); everything else is decoded by FFmpeg. Pictures in 4:2:0
// (H.264 and H.265 cameras) are scaled and converted by libyuv, which
// costs a fraction of libswscale's scaled paths (bench/lensmod/
// convert_bench): at the frame's size in one pass into the frame, at
// another size scaled first into a YUV picture of the frame's size. Other
// formats go through libswscale in one pass into the frame. Buffers are
// reused from frame to frame.
//
// Not thread-safe: one decoder per capture thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lensmod/common/jpeg_decoder.h"

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace lensmod {

class PacketDecoder {
 public:
  enum class Result { kFrame, kNeedMore, kFailed };

  PacketDecoder(int width, int height, bool useLibjpeg = true);
  ~PacketDecoder();
  PacketDecoder(const PacketDecoder&) = delete;
  PacketDecoder& operator=(const PacketDecoder&) = delete;

  bool Open(const AVCodecParameters& stream, std::string& error);
  void Close();
  // Decodes `packet` (null at the end of a stream, to drain the decoder);
  // on kFrame `frame` holds the picture.
  Result Decode(const AVPacket* packet, uint8_t* frame, std::string& error);
  // Forgets buffered pictures, after a seek.
  void Flush();
  // True when the stream is MJPEG: each packet is one whole JPEG picture.
  bool mjpeg() const { return isMjpeg_; }

 private:
  bool OpenCodec(std::string& error);
  Result Receive(uint8_t* frame, std::string& error);
  bool Convert(const AVFrame& picture, uint8_t* frame);
  bool ConvertI420(const AVFrame& picture, bool fullRange, uint8_t* frame);

  const int width_;
  const int height_;
  const bool useLibjpeg_;
  bool isMjpeg_ = false;
  bool jpegOtherSize_ = false;
  // Pictures that refer to others: nothing is decoded before a key frame.
  bool interFrames_ = false;
  bool awaitingKey_ = false;
  AVCodecParameters* stream_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVFrame* picture_ = nullptr;
  SwsContext* scaler_ = nullptr;
  int scalerRange_ = -1;
  // A 4:2:0 picture scaled to the frame's size, before its conversion.
  std::vector<uint8_t> scaled_;
  JpegDecoder jpeg_;
};

}  // namespace lensmod
