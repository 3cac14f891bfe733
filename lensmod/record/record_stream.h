// RecordStream: the stream that clips are copied from (LENSMOD_RECORD),
// read as access units over RTSP/TCP (RtspClient, RtpDepacketizer) and
// never decoded: no FFmpeg demuxer or parser runs on its packets, whose key
// frames are told by their NAL unit types.
//
// Not thread-safe: one reading thread. Blocking reads give up soon after
// `stop` becomes true or when the camera sends nothing for 5 seconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "lensmod/record/rtp_depacketizer.h"
#include "lensmod/record/rtsp_client.h"

struct AVCodecParameters;
struct AVPacket;

namespace lensmod {

class RecordStream {
 public:
  // RTP's clock for video: the time base of the packets.
  static constexpr int kClockRate = 90000;

  RecordStream(std::string url, const std::atomic<bool>& stop);
  ~RecordStream();
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  // Plays the stream up to its first key frame, which gives the size.
  bool Open(std::string& error);
  // The codec, size and parameter sets; valid while open.
  const AVCodecParameters& codec() const { return *codec_; }
  // The next access unit into `packet` (unreferenced by the next call);
  // false when the stream failed, with `error`.
  bool Read(AVPacket*& packet, std::string& error);
  void Close();

 private:
  bool Receive(std::string& error);
  void LearnSize(const AccessUnit& key);

  const std::string url_;
  RtspClient client_;
  std::unique_ptr<RtpDepacketizer> depacketizer_;
  std::deque<AccessUnit> ready_;
  AVCodecParameters* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
};

}  // namespace lensmod
