// PacketSink: takes the compressed video packets of a stream as they are
// read, before (or instead of) decoding, so that an alarm's clip can copy
// the camera's own video.
//
// Thread safety: called by one reading thread; implementations synchronise
// with their own readers.
#pragma once

struct AVCodecParameters;
struct AVPacket;

namespace lensmod {

class PacketSink {
 public:
  virtual ~PacketSink() = default;
  // A stream opened: its packets follow, in units of timeBaseNum /
  // timeBaseDen seconds.
  virtual void Opened(const AVCodecParameters& stream, int timeBaseNum,
                      int timeBaseDen) = 0;
  // A packet of the stream; the sink takes a reference if it keeps it.
  virtual void Add(const AVPacket& packet) = 0;
  // The stream was closed or lost.
  virtual void Lost() = 0;
};

}  // namespace lensmod
