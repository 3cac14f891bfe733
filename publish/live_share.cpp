/*
 * Hands JPEG pictures to a shared frame slot that was opened by path. They arrive in three ways:
 * as the camera's own JPEG, as RGB pixels that a worker thread of low priority encodes, or as a
 * file read from disk. Each way ends in Publish, whose mutex makes the worker and the callers take
 * turns at the slot.
 */
#include "publish/live_share.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "jpeg/jpeg_encoder.h"
#include "platform/thread_priority.h"

namespace oculix {
namespace {

// Seen once and replaced a tenth of a second later: the fast DCT, and the
// quality of a good webcam.
constexpr int kLiveJpegQuality = 80;

}  // namespace

std::unique_ptr<LiveShare> LiveShare::Open(SystemCalls& calls,
                                           const std::string& path,
                                           uint32_t width, uint32_t height,
                                           std::string* error) {
  auto slot = live::SharedFrame::Open(path, error);
  if (!slot) return nullptr;
  std::unique_ptr<LiveShare> share(
      new LiveShare(calls, std::move(slot), width, height));
  // `started` refers into the share, so its reason is copied out before the return destroys the
  // share. `error` may be null here.
  if (const Status& started = share->worker_.started(); !started) {
    if (error != nullptr) {
      *error = "cannot start its worker: " + started.reason();
    }
    return nullptr;
  }
  return share;
}

// Members are built in the order of their declaration, not of this list: worker_ has to be
// declared after slot_ and encoded_, which Encode uses on the worker's thread. The extra 4096
// bytes serve tiny pictures, whose JPEG headers can outweigh the pixels: 8 x 8 is only 192 raw
// bytes.
LiveShare::LiveShare(SystemCalls& calls,
                     std::unique_ptr<live::SharedFrame> slot, uint32_t width,
                     uint32_t height)
    : slot_(std::move(slot)),
      width_(width),
      height_(height),
      ownJpeg_(live::SharedFrame::kCapacity),
      encoded_(std::min(size_t{width} * height * 3 + 4096,
                        live::SharedFrame::kCapacity)),
      worker_(calls, [this](Pixels& pixels) { Encode(pixels); },
              Pixels{UnwrittenBuffer(size_t{width} * height * 3)},
              {.atStart = LowerThreadPriority}) {}

void LiveShare::Publish(const uint8_t* jpeg, size_t size, uint64_t stampUs) {
  std::lock_guard<std::mutex> lock(slotMutex_);
  slot_->Publish(jpeg, size, stampUs);
}

// The size is cut to the buffer's own, so a larger one never reads past its end.
void LiveShare::ShareOwnJpeg(size_t size) {
  Publish(ownJpeg_.data(), std::min(size, ownJpeg_.size()),
          live::SteadyMicroseconds());
}

void LiveShare::SharePixels(const uint8_t* pixels) {
  // Refused while the worker is behind: the frame is skipped.
  (void)worker_.Offer([&](Pixels& slot) {
    // Copies width * height * 3 bytes, so `pixels` must hold at least that many.
    std::memcpy(slot.rgb.data(), pixels, slot.rgb.size());
    // Stamped at the copy and not after the encoding, so the time spent in the worker counts
    // towards the frame's age.
    slot.stampUs = live::SteadyMicroseconds();
  });
}

Status LiveShare::ShareFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return Status::Failure(path + ": " + std::strerror(errno));
  }
  std::vector<uint8_t> bytes;
  uint8_t block[16384];
  size_t count = 0;
  // Stops once the limit is passed, so a huge file is not read whole: at most one block of 16384
  // bytes too many is held. A file of exactly the capacity is still accepted.
  while ((count = std::fread(block, 1, sizeof block, file)) > 0 &&
         bytes.size() <= live::SharedFrame::kCapacity) {
    bytes.insert(bytes.end(), block, block + count);
  }
  std::fclose(file);
  if (bytes.size() > live::SharedFrame::kCapacity) {
    return Status::Failure(path + ": too large for the live view");
  }
  Flush();  // an encoded frame must not come after it
  Publish(bytes.data(), bytes.size(), live::SteadyMicroseconds());
  return Status::Ok();
}

void LiveShare::Encode(Pixels& pixels) {
  size_t size = 0;
  std::string error;
  // A picture that does not fit (noise at a huge size) is not shared.
  if (jpeg::EncodeToBuffer({pixels.rgb.data(), width_, height_},
                           kLiveJpegQuality, encoded_.data(), encoded_.size(),
                           size, error)) {
    Publish(encoded_.data(), size, pixels.stampUs);
  }
}

}  // namespace oculix
