// RtpDepacketizer: the RTP packets of one H.264 or H.265 stream (RFC 6184,
// RFC 7798) back into Annex B access units, as MP4 takes them.
//
// An access unit ends at the packet that carries RTP's marker bit or where
// the timestamp changes. One with a packet lost in it (a gap in the
// sequence numbers) is dropped: the recording skips to the next picture.
// RTP carries no decoding time: it is the smallest presentation time of
// this access unit and the few after it (enough for the B-frames of any
// camera), so access units leave a few pictures late.
//
// Not thread-safe: one reading thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "lensmod/record/nal_units.h"

namespace lensmod {

struct AccessUnit {
  std::vector<uint8_t> data;  // Annex B
  int64_t pts = 0;            // 90 kHz, unwrapped
  int64_t dts = 0;
  bool key = false;
};

class RtpDepacketizer {
 public:
  using Output = std::function<void(AccessUnit&)>;
  RtpDepacketizer(NalCodec codec, int payloadType, Output output);

  // One RTP packet; packets of other payload types are ignored.
  void Push(std::span<const uint8_t> packet);

 private:
  void AddNal(std::span<const uint8_t> nal);
  void EndAccessUnit();
  void Release(size_t keep);
  void Fragment(std::span<const uint8_t> payload, size_t headerBytes);

  const NalCodec codec_;
  const int payloadType_;
  const Output output_;
  std::optional<uint16_t> lastSequence_;
  std::optional<uint32_t> lastTimestamp_;
  int64_t unwrapped_ = 0;
  AccessUnit building_;
  bool damaged_ = false;
  bool inFragment_ = false;
  std::deque<AccessUnit> waiting_;  // for their decoding times
};

}  // namespace lensmod
