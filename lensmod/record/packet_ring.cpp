/*
 * Holds packets in arrival order under consecutive sequence numbers, so a clip can name a packet
 * by number while Add trims the front. Trimming stops at the pin, but the byte bound overrides it,
 * and Get then moves the reader on to a key frame.
 */
#include "lensmod/record/packet_ring.h"

#include <utility>

namespace lensmod {

PacketRing::PacketRing(size_t maxBytes, int64_t keepUs)
    : maxBytes_(maxBytes), keepUs_(keepUs) {}

void PacketRing::DropFront() {
  bytes_ -= packets_.front().bytes;
  packets_.pop_front();
}

uint64_t PacketRing::Add(RingPacket packet) {
  packet.sequence = next_++;
  bytes_ += packet.bytes;
  const int64_t newestUs = packet.atUs;
  packets_.push_back(std::move(packet));
  // The newest key frame old enough to start a clip on; what lies before
  // it is needed only by a clip pinned there.
  size_t keepFrom = 0;
  // With keepUs at 5 s, the newest packet at 12 s and key frames at 0, 4 and 8 s, the cutoff is 7
  // s and the front becomes the one at 4 s.
  for (size_t i = 0; i < packets_.size(); ++i) {
    const RingPacket& p = packets_[i];
    if (p.atUs > newestUs - keepUs_) break;
    if (pin_ && p.sequence > *pin_) break;
    if (p.key) keepFrom = i;
  }
  for (size_t i = 0; i < keepFrom; ++i) DropFront();
  // The pin does not count here. Dropping the rest of a cut group leaves a key frame in front or,
  // failing that, just the newest packet.
  if (bytes_ > maxBytes_) {
    while (packets_.size() > 1 && bytes_ > maxBytes_) DropFront();
    while (packets_.size() > 1 && !packets_.front().key) DropFront();
  }
  return packets_.back().sequence;
}

std::optional<uint64_t> PacketRing::StartFor(int64_t atUs,
                                             int64_t beforeUs) const {
  if (packets_.empty()) return std::nullopt;
  const uint32_t segment = packets_.back().segment;
  std::optional<uint64_t> oldest;
  std::optional<uint64_t> early;
  for (const RingPacket& p : packets_) {
    if (p.segment != segment || !p.key) continue;
    if (!oldest) oldest = p.sequence;
    if (p.atUs <= atUs - beforeUs) early = p.sequence;
  }
  return early ? early : oldest;
}

bool PacketRing::Get(uint64_t& sequence, RingPacket& out) const {
  if (packets_.empty() || sequence > packets_.back().sequence) return false;
  const uint64_t front = packets_.front().sequence;
  if (sequence >= front) {
    // Numbers have no gaps: with 40 in front, 43 is at index 3.
    out = packets_[sequence - front];
    return true;
  }
  for (const RingPacket& p : packets_) {
    if (p.key) {
      sequence = p.sequence;
      out = p;
      return true;
    }
  }
  return false;
}

}  // namespace lensmod
