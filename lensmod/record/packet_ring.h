// PacketRing: the recent compressed packets of the recorded stream, for the
// pre-roll of alarm clips.
//
// It keeps every packet from the newest key frame that arrived at least
// `keepUs` before the newest packet, so a clip can always start on a key
// frame that far back, plus whatever an unfinished clip still needs. It
// never holds more than `maxBytes` of packets: beyond that whole groups of
// pictures are dropped from the front, a clip that fell behind skips to the
// next key frame and a long group of pictures shortens the pre-roll.
//
// Not thread-safe: its owner locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

struct AVPacket;

namespace lensmod {

struct StreamParameters;  // the recorder's: codec and time base

struct RingPacket {
  uint64_t sequence = 0;  // set by Add: 1, 2, ...
  int64_t atUs = 0;       // arrival, steady clock
  bool key = false;
  size_t bytes = 0;
  uint32_t segment = 0;  // another segment: the stream was opened again
  std::shared_ptr<AVPacket> packet;
  std::shared_ptr<const StreamParameters> stream;
};

class PacketRing {
 public:
  PacketRing(size_t maxBytes, int64_t keepUs);

  // Appends `packet` and drops what is no longer needed; its sequence.
  uint64_t Add(RingPacket packet);
  // Where a clip of an alarm at `atUs` starts: the newest key frame of the
  // newest segment that arrived at least `beforeUs` earlier, else that
  // segment's oldest one; none when the segment has no key frame yet.
  std::optional<uint64_t> StartFor(int64_t atUs, int64_t beforeUs) const;
  // Packets from `sequence` on are kept for a clip (within maxBytes); none
  // releases them.
  void Pin(std::optional<uint64_t> sequence) { pin_ = sequence; }
  // The packet `sequence`; when it was dropped, the first key frame still
  // held after it, with `sequence` moved there. False when there is none
  // yet.
  bool Get(uint64_t& sequence, RingPacket& out) const;

  size_t bytes() const { return bytes_; }
  size_t size() const { return packets_.size(); }
  uint64_t newest() const { return next_ - 1; }

 private:
  void DropFront();
  const size_t maxBytes_;
  const int64_t keepUs_;
  std::deque<RingPacket> packets_;
  size_t bytes_ = 0;
  uint64_t next_ = 1;
  std::optional<uint64_t> pin_;
};

}  // namespace lensmod
