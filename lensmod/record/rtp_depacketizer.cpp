#include "lensmod/record/rtp_depacketizer.h"

#include <algorithm>
#include <utility>

namespace lensmod {
namespace {

constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
// Access units held back to find each one's decoding time: covers three
// B-frames between references.
constexpr size_t kReorderWindow = 4;

// H.264's aggregation and fragmentation units (RFC 6184).
constexpr int kH264StapA = 24;
constexpr int kH264FuA = 28;
// H.265's (RFC 7798).
constexpr int kH265Ap = 48;
constexpr int kH265Fu = 49;

}  // namespace

RtpDepacketizer::RtpDepacketizer(NalCodec codec, int payloadType, Output output)
    : codec_(codec), payloadType_(payloadType), output_(std::move(output)) {}

void RtpDepacketizer::Push(std::span<const uint8_t> packet) {
  if (packet.size() < 12 || (packet[0] >> 6) != 2) return;
  if ((packet[1] & 0x7f) != payloadType_) return;
  const bool marker = (packet[1] & 0x80) != 0;
  const auto sequence = static_cast<uint16_t>(packet[2] << 8 | packet[3]);
  const uint32_t timestamp = uint32_t(packet[4]) << 24 |
                             uint32_t(packet[5]) << 16 |
                             uint32_t(packet[6]) << 8 | packet[7];
  size_t offset = 12 + 4 * size_t(packet[0] & 0x0f);
  size_t end = packet.size();
  if ((packet[0] & 0x10) != 0) {  // a header extension
    if (offset + 4 > end) return;
    offset += 4 + 4 * size_t(packet[offset + 2] << 8 | packet[offset + 3]);
  }
  if ((packet[0] & 0x20) != 0 && end > offset) end -= packet[end - 1];
  if (offset >= end) return;

  // A lost packet may have been the end of the access unit under way or
  // the start of the next: neither is kept.
  const bool gap = lastSequence_ && uint16_t(*lastSequence_ + 1) != sequence;
  lastSequence_ = sequence;
  if (gap) damaged_ = true;
  if (lastTimestamp_ && timestamp != *lastTimestamp_) EndAccessUnit();
  if (gap) damaged_ = true;
  if (!lastTimestamp_ || timestamp != *lastTimestamp_) {
    if (lastTimestamp_) {
      unwrapped_ += int32_t(timestamp - *lastTimestamp_);
    } else {
      unwrapped_ = timestamp;
    }
    lastTimestamp_ = timestamp;
    building_.pts = unwrapped_;
  }

  const std::span<const uint8_t> payload = packet.subspan(offset, end - offset);
  const bool h264 = codec_ == NalCodec::kH264;
  const size_t headerBytes = h264 ? 1 : 2;
  if (payload.size() <= headerBytes) return;
  const int type = h264 ? payload[0] & 0x1f : (payload[0] >> 1) & 0x3f;
  if ((h264 && type == kH264StapA) || (!h264 && type == kH265Ap)) {
    inFragment_ = false;
    size_t at = headerBytes;
    while (at + 2 <= payload.size()) {
      const size_t size = size_t(payload[at] << 8 | payload[at + 1]);
      at += 2;
      if (size == 0 || at + size > payload.size()) {
        damaged_ = true;
        break;
      }
      AddNal(payload.subspan(at, size));
      at += size;
    }
  } else if ((h264 && type == kH264FuA) || (!h264 && type == kH265Fu)) {
    Fragment(payload, headerBytes);
  } else if (h264 ? type >= 1 && type <= 23 : type < 48) {
    inFragment_ = false;
    AddNal(payload);
  }
  if (marker) EndAccessUnit();
}

void RtpDepacketizer::Fragment(std::span<const uint8_t> payload,
                               size_t headerBytes) {
  // The fragment header follows the payload header: start and end bits,
  // then the fragmented unit's type.
  if (payload.size() <= headerBytes + 1) return;
  const uint8_t fragment = payload[headerBytes];
  const bool start = (fragment & 0x80) != 0;
  const std::span<const uint8_t> data = payload.subspan(headerBytes + 1);
  std::vector<uint8_t>& out = building_.data;
  if (start) {
    out.insert(out.end(), std::begin(kStartCode), std::end(kStartCode));
    if (codec_ == NalCodec::kH264) {
      out.push_back(
          static_cast<uint8_t>((payload[0] & 0xe0) | (fragment & 0x1f)));
    } else {
      out.push_back(
          static_cast<uint8_t>((payload[0] & 0x81) | ((fragment & 0x3f) << 1)));
      out.push_back(payload[1]);
    }
    inFragment_ = true;
  } else if (!inFragment_) {
    damaged_ = true;  // the unit's start was lost
    return;
  }
  out.insert(out.end(), data.begin(), data.end());
  if ((fragment & 0x40) != 0) inFragment_ = false;
}

void RtpDepacketizer::AddNal(std::span<const uint8_t> nal) {
  std::vector<uint8_t>& out = building_.data;
  out.insert(out.end(), std::begin(kStartCode), std::end(kStartCode));
  out.insert(out.end(), nal.begin(), nal.end());
}

void RtpDepacketizer::EndAccessUnit() {
  if (!building_.data.empty() && !damaged_ && !inFragment_) {
    // An exact copy: the buffer under construction keeps its capacity, so
    // a picture costs one allocation of its size, not a growing series.
    AccessUnit unit;
    unit.data.assign(building_.data.begin(), building_.data.end());
    unit.pts = building_.pts;
    unit.key = IsKeyAccessUnit(codec_, unit.data);
    waiting_.push_back(std::move(unit));
    Release(kReorderWindow - 1);
  }
  building_.data.clear();
  damaged_ = false;
  inFragment_ = false;
}

void RtpDepacketizer::Release(size_t keep) {
  while (waiting_.size() > keep) {
    AccessUnit& unit = waiting_.front();
    unit.dts = unit.pts;
    for (const AccessUnit& later : waiting_) {
      unit.dts = std::min(unit.dts, later.pts);
    }
    output_(unit);
    waiting_.pop_front();
  }
}

}  // namespace lensmod
