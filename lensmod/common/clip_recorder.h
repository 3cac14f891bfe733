// ClipRecorder: copies an alarm's clip from the camera's own compressed
// video, without decoding it. Kept beside the capture by the Camera; made
// per platform (none where the platform cannot).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "lensmod/common/packet_sink.h"

namespace lensmod {

class ClipRecorder {
 public:
  virtual ~ClipRecorder() = default;
  // See Lensmod_RecordClip; times in milliseconds.
  virtual bool Record(const std::string& path, int64_t beforeMs,
                      int64_t afterMs, int64_t longestMs) = 0;
  // True when Record would copy a clip now.
  virtual bool Ready() = 0;
  // The sink of the detection source's packets when the clips are copied
  // from the detection stream itself; null when another stream is
  // recorded.
  virtual PacketSink* SourceSink() = 0;
};

// `recordUrl`: LENSMOD_RECORD, or null to copy the clips from the
// detection source (when it sends H.264 or H.265). Messages go to `say`,
// one line each. Null where the platform records no clips of its own.
std::unique_ptr<ClipRecorder> MakeClipRecorder(
    const char* recordUrl, std::function<void(const std::string&)> say);

}  // namespace lensmod
