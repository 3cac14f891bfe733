// RecordStream: the stream that clips are copied from (LENSMOD_RECORD),
// read packet by packet over TCP and never decoded.
//
// Not thread-safe: one reading thread. Blocking reads give up soon after
// `stop` becomes true or when the camera sends nothing for 5 seconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVPacket;
struct AVStream;

namespace lensmod {

class RecordStream {
 public:
  RecordStream(std::string url, const std::atomic<bool>& stop);
  ~RecordStream();
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  bool Open(std::string& error);
  // The video stream; valid while open.
  const AVStream& video() const;
  // The next packet of the video stream into `packet` (unreferenced by
  // the next call); false when the stream failed, with `error`.
  bool Read(AVPacket*& packet, std::string& error);
  void Close();

 private:
  static int Interrupted(void* self);
  const std::string url_;
  const std::atomic<bool>& stop_;
  AVFormatContext* format_ = nullptr;
  AVPacket* packet_ = nullptr;
  int stream_ = -1;
  std::atomic<int64_t> deadlineUs_{0};
};

}  // namespace lensmod
