// CopiedClips: alarm clips copied from the camera's own H.264 or H.265
// packets into MP4, with no decoding and no encoding.
//
// The packets come either from the detection source (its SourceSink) or
// from a second stream of the camera (LENSMOD_RECORD, its main stream),
// read by a thread of its own that survives the camera's outages as the
// capture does. They wait in a PacketRing: at least 5 seconds back to a
// key frame, at most kRingBytes. A writer thread of its own copies a clip
// while it is under way, so a long clip never has to fit in memory, under
// a temporary name that is renamed once the file is complete.
//
// Thread safety: Record from any thread; the sink from the one thread that
// reads the detection source.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "lensmod/common/clip_recorder.h"
#include "lensmod/record/packet_ring.h"

namespace lensmod {

// The ring's bound: a 4K camera's 8 Mbit/s for 5 seconds and a group of
// pictures of 4 more fit, with room to spare.
inline constexpr size_t kRingBytes = 12u << 20;
// How far back the ring always reaches to a key frame.
inline constexpr int64_t kRingKeepUs = 5'000'000;

class CopiedClips final : public ClipRecorder, public PacketSink {
 public:
  using Say = std::function<void(const std::string&)>;
  // `recordUrl` empty: the packets come from the detection source.
  CopiedClips(std::string recordUrl, Say say);
  // Finishes the clip under way with the packets already received.
  ~CopiedClips() override;
  CopiedClips(const CopiedClips&) = delete;
  CopiedClips& operator=(const CopiedClips&) = delete;

  bool Record(const std::string& path, int64_t beforeMs, int64_t afterMs,
              int64_t longestMs) override;
  bool Ready() override;
  PacketSink* SourceSink() override;

  void Opened(const AVCodecParameters& stream, int timeBaseNum,
              int timeBaseDen) override;
  void Add(const AVPacket& packet) override;
  void Lost() override;

 private:
  struct Clip {
    std::string path;
    uint64_t next = 0;  // the next packet to copy
    int64_t endUs = 0;  // packets that arrive later are left out
    int64_t limitUs = 0;
    bool closed = false;  // past its end: takes no more extensions
  };
  void Write();
  void CopyClip(std::unique_lock<std::mutex>& lock);
  void ReadRecordStream();
  void Pin();

  const std::string recordUrl_;
  const Say say_;
  std::atomic<bool> stop_{false};

  std::mutex mutex_;
  std::condition_variable changed_;
  PacketRing ring_;                                 // guarded
  std::shared_ptr<const StreamParameters> stream_;  // guarded; null: none
  uint32_t segment_ = 0;                            // guarded
  std::optional<Clip> writing_;                     // guarded
  std::optional<Clip> pending_;                     // guarded
  std::string lastPath_;                            // guarded
  bool stopping_ = false;                           // guarded
  std::thread writer_;
  std::thread reader_;
};

}  // namespace lensmod
