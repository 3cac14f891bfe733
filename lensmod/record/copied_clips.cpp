/*
 * Packets from one sink thread go into a ring, and a writer thread copies them from there into one
 * MP4 file per clip. Record only notes a clip's first packet and its end in pending_; Write moves
 * it to writing_ and CopyClip follows the ring until that end. One mutex guards the ring, both
 * clips and the stream, and it is released for disk work and messages. The ring stays pinned at
 * the earliest packet a clip still needs, so Pin has to follow each change of a clip's position.
 */
#include "lensmod/record/copied_clips.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "lensmod/common/source_choice.h"
#include "lensmod/ffmpeg/ffmpeg_api.h"
#include "lensmod/record/mp4_copy.h"
#include "lensmod/record/record_stream.h"

namespace lensmod {

// Shared by stream_ and each ring packet that came with it, so the codec data lives until the last
// of these lets go, even after Lost.
struct StreamParameters {
  ~StreamParameters() {
    if (codec != nullptr) Ff().avcodec_parameters_free(&codec);
  }
  AVCodecParameters* codec = nullptr;
  int timeBaseNum = 1;
  int timeBaseDen = 90000;
};

namespace {

// Pauses between attempts to open the record stream.
constexpr int64_t kFirstRetryUs = 500'000;
constexpr int64_t kLongestRetryUs = 10'000'000;

// Steady time, so a change of the system clock moves no clip's end; At turns such a value back for
// the waits.
int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::chrono::steady_clock::time_point At(int64_t us) {
  return std::chrono::steady_clock::time_point(std::chrono::microseconds(us));
}

}  // namespace

CopiedClips::CopiedClips(std::string recordUrl, Say say)
    : recordUrl_(std::move(recordUrl)),
      say_(std::move(say)),
      ring_(kRingBytes, kRingKeepUs) {
  // The threads start in the body, once the ring and the other members they use are built.
  writer_ = std::thread(&CopiedClips::Write, this);
  if (!recordUrl_.empty()) {
    reader_ = std::thread(&CopiedClips::ReadRecordStream, this);
  }
}

CopiedClips::~CopiedClips() {
  stop_ = true;
  {
    // Set under the mutex so that a thread about to wait cannot miss the wake-up; stop_ is the
    // flag the record stream gets.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (reader_.joinable()) reader_.join();
  writer_.join();
}

PacketSink* CopiedClips::SourceSink() {
  return recordUrl_.empty() ? this : nullptr;
}

bool CopiedClips::Record(const std::string& path, int64_t beforeMs,
                         int64_t afterMs, int64_t longestMs) {
  const int64_t now = NowUs();
  std::lock_guard lock(mutex_);
  for (std::optional<Clip>* clip : {&writing_, &pending_}) {
    if (*clip && (*clip)->path == path && !(*clip)->closed) {
      (*clip)->endUs = std::min(now + afterMs * 1000, (*clip)->limitUs);
      changed_.notify_all();
      return true;
    }
  }
  // A clip that has ended is never started again under its name: that
  // would write over it.
  if (pending_ || !stream_ || stopping_ || path == lastPath_) return false;
  const std::optional<uint64_t> start = ring_.StartFor(now, beforeMs * 1000);
  if (!start) return false;
  uint64_t first = *start;
  RingPacket packet;
  if (!ring_.Get(first, packet)) return false;
  Clip clip;
  clip.path = path;
  clip.next = first;
  // The limit counts from the first packet, pre-roll included: with that packet at 95 s, an alarm
  // at 100 s, afterMs 10000 and longestMs 12000 the limit is 107 s, so the clip ends there and not
  // at 110 s.
  clip.limitUs = packet.atUs + longestMs * 1000;
  clip.endUs = std::min(now + afterMs * 1000, clip.limitUs);
  lastPath_ = path;
  pending_ = std::move(clip);
  // Before the lock goes, or the next Add could drop the clip's first packets.
  Pin();
  changed_.notify_all();
  return true;
}

bool CopiedClips::Ready() {
  std::lock_guard lock(mutex_);
  return stream_ && ring_.StartFor(NowUs(), 0).has_value();
}

// Pins the lower of the two clips' positions, 95 for 120 and 95; with no clip the pin is lifted.
void CopiedClips::Pin() {
  std::optional<uint64_t> pin;
  for (const std::optional<Clip>* clip : {&writing_, &pending_}) {
    if (*clip && (!pin || (*clip)->next < *pin)) pin = (*clip)->next;
  }
  ring_.Pin(pin);
}

void CopiedClips::Opened(const AVCodecParameters& stream, int timeBaseNum,
                         int timeBaseDen) {
  std::shared_ptr<StreamParameters> parameters;
  // Only what MP4 carries as it came: other codecs are encoded by oculix.
  if (stream.codec_id == AV_CODEC_ID_H264 ||
      stream.codec_id == AV_CODEC_ID_HEVC) {
    parameters = std::make_shared<StreamParameters>();
    parameters->timeBaseNum = timeBaseNum;
    parameters->timeBaseDen = timeBaseDen;
    parameters->codec = Ff().avcodec_parameters_alloc();
    if (parameters->codec == nullptr ||
        Ff().avcodec_parameters_copy(parameters->codec, &stream) < 0) {
      parameters.reset();
    }
  }
  std::lock_guard lock(mutex_);
  stream_ = std::move(parameters);
  // Counted even when the codec is refused, so packets of two openings do not share a segment.
  ++segment_;
}

void CopiedClips::Add(const AVPacket& packet) {
  {
    std::lock_guard lock(mutex_);
    if (!stream_) return;
  }
  // A reference, not a copy: the packet's data is shared.
  AVPacket* kept = Ff().av_packet_alloc();
  if (kept == nullptr) return;
  if (Ff().av_packet_ref(kept, &packet) < 0) {
    Ff().av_packet_free(&kept);
    return;
  }
  RingPacket entry;
  entry.atUs = NowUs();
  entry.key = (packet.flags & AV_PKT_FLAG_KEY) != 0;
  entry.bytes = static_cast<size_t>(packet.size);
  entry.packet = std::shared_ptr<AVPacket>(
      kept, [](AVPacket* p) { Ff().av_packet_free(&p); });
  // Opened and Lost run on this same thread, so stream_ is still the one checked above.
  std::lock_guard lock(mutex_);
  entry.segment = segment_;
  entry.stream = stream_;
  ring_.Add(std::move(entry));
  changed_.notify_all();
}

// Packets in the ring keep their own parameters, so a clip under way can still copy them; Record
// refuses new clips until Opened.
void CopiedClips::Lost() {
  std::lock_guard lock(mutex_);
  stream_.reset();
}

void CopiedClips::Write() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || stopping_; });
    // A clip still pending at shutdown is written first.
    if (!pending_) return;
    writing_ = std::move(pending_);
    // A moved-from optional still holds a value: without this, Write would run again for a clip
    // already done and Record would take no other.
    pending_.reset();
    CopyClip(lock);
    writing_.reset();
    Pin();
  }
}

// Copies the clip under way until its end; called and returns with the
// lock held, released while writing.
void CopiedClips::CopyClip(std::unique_lock<std::mutex>& lock) {
  const std::string path = writing_->path;
  const std::string part = path + ".part";
  Mp4Copy copy;
  bool opened = false;
  uint32_t segment = 0;
  std::string error;
  for (;;) {
    RingPacket packet;
    // Get moves this on when the packet was dropped: with 40 gone and the next key frame at 60,
    // the clip copies 60 and goes on at 61.
    uint64_t next = writing_->next;
    if (!ring_.Get(next, packet)) {
      // Nothing new: the clip waits for the stream up to its end.
      if (stopping_ || NowUs() >= writing_->endUs) break;
      changed_.wait_until(lock, At(writing_->endUs));
      continue;
    }
    if (packet.atUs > writing_->endUs) break;
    // The camera came back with a new stream: the clip ends where its
    // first stream did.
    if (opened && packet.segment != segment) break;
    writing_->next = next + 1;
    Pin();
    if (!opened && !packet.key) continue;
    // The local packet shares ownership, so the ring may drop its entry during the write.
    lock.unlock();
    if (!opened) {
      opened =
          copy.Open(part, *packet.stream->codec, packet.stream->timeBaseNum,
                    packet.stream->timeBaseDen, error);
      segment = packet.segment;
    }
    const bool written = opened && copy.Write(*packet.packet, error);
    lock.lock();
    if (!written) break;
  }
  // Set before the lock is released, or Record could accept an extension that nothing copies.
  writing_->closed = true;
  lock.unlock();
  const bool finished = opened && error.empty() && copy.Finish(error);
  if (finished && std::rename(part.c_str(), path.c_str()) != 0) {
    error = "cannot rename " + part;
  }
  if (!finished || !error.empty()) {
    std::remove(part.c_str());
    if (error.empty()) error = "no picture arrived for it";
    say_("cannot write the clip " + path + ": " + error);
  }
  lock.lock();
}

void CopiedClips::ReadRecordStream() {
  const std::string label = HideCredentials(recordUrl_);
  RecordStream stream(recordUrl_, stop_);
  int64_t retryUs = kFirstRetryUs;
  bool outage = false;
  while (!stop_.load()) {
    std::string error;
    if (stream.Open(error)) {
      Opened(stream.codec(), 1, RecordStream::kClockRate);
      if (outage) say_(label + " is back for the clips");
      outage = false;
      retryUs = kFirstRetryUs;
      AVPacket* packet = nullptr;
      while (stream.Read(packet, error)) Add(*packet);
      Lost();
      stream.Close();
      error = "lost " + label + ": " + error;
    } else {
      error = "cannot open " + label + ": " + error;
    }
    if (stop_.load()) break;
    if (!outage) {
      say_(error +
           "; alarm clips are made from the detection frames until "
           "it is back");
      outage = true;
    }
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, At(NowUs() + retryUs),
                        [this] { return stopping_; });
    // Waits of 0.5, 1, 2, 4, 8 and then 10 seconds, until an opening succeeds.
    retryUs = std::min(retryUs * 2, kLongestRetryUs);
  }
}

std::unique_ptr<ClipRecorder> MakeClipRecorder(
    const char* recordUrl, std::function<void(const std::string&)> say) {
  return std::make_unique<CopiedClips>(recordUrl != nullptr ? recordUrl : "",
                                       std::move(say));
}

}  // namespace lensmod
