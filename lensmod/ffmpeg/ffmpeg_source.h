// FfmpegSource: a clip, a network stream or a camera device read through
// libavformat and decoded by PacketDecoder.
//
// Blocking reads give up when `stop` becomes true, and a live source that
// sends nothing for a few seconds counts as failed, so the capture thread
// never hangs on a dead camera.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lensmod/common/packet_sink.h"
#include "lensmod/common/source.h"
#include "lensmod/ffmpeg/packet_decoder.h"

struct AVFormatContext;
struct AVPacket;

namespace lensmod {

struct FfmpegInput {
  std::string url;     // what avformat_open_input gets
  std::string format;  // a forced input format ("video4linux2"), or empty
  // Sets of input options, tried in order until one opens (a camera's
  // preferred pixel formats, say).
  std::vector<std::vector<std::pair<std::string, std::string>>> optionSets{{}};
  bool live = false;  // paces itself; its end means it was lost
  // Reads without blocking, polling every few milliseconds: for camera
  // drivers whose blocking read would wait for a stalled device forever.
  bool poll = false;
  // Receives the video packets of a live stream as they are read (for
  // the alarm clips copied from them); may be null.
  PacketSink* sink = nullptr;
};

class FfmpegSource final : public FrameSource {
 public:
  FfmpegSource(FfmpegInput input, int width, int height,
               const std::atomic<bool>& stop, bool useLibjpeg = true);
  ~FfmpegSource() override;
  FfmpegSource(const FfmpegSource&) = delete;
  FfmpegSource& operator=(const FfmpegSource&) = delete;

  bool Open(std::string& error) override;
  ReadResult Read(uint8_t* frame, std::string& error) override;
  bool Rewind() override;
  void Close() override;
  int64_t FrameIntervalUs() const override { return intervalUs_; }
  std::span<const uint8_t> OwnJpeg() const override {
    return {ownJpeg_.data(), ownJpegSize_};
  }

 private:
  static int Interrupted(void* self);
  bool OpenWith(const std::vector<std::pair<std::string, std::string>>& options,
                std::string& error);
  void ArmDeadline();
  void KeepOwnJpeg(const AVPacket& packet);

  const FfmpegInput input_;
  const std::atomic<bool>& stop_;
  PacketDecoder decoder_;
  AVFormatContext* format_ = nullptr;
  AVPacket* packet_ = nullptr;
  int stream_ = -1;
  int64_t intervalUs_ = 0;
  const size_t maxPacketBytes_;
  std::atomic<int64_t> deadlineUs_{0};
  bool draining_ = false;
  bool sinkOpen_ = false;  // the sink was told of the open stream
  // The packet of the last frame of an MJPEG stream; grows to the largest.
  std::vector<uint8_t> ownJpeg_;
  size_t ownJpegSize_ = 0;
};

}  // namespace lensmod
