// Mp4Copy: writes compressed video packets as they are into an MP4 file
// with its index first (faststart), timed from the first packet.
//
// Not thread-safe.
#pragma once

#include <cstdint>
#include <string>

struct AVCodecParameters;
struct AVFormatContext;
struct AVPacket;

namespace lensmod {

class Mp4Copy {
 public:
  Mp4Copy() = default;
  ~Mp4Copy();  // an unfinished file is closed as it is
  Mp4Copy(const Mp4Copy&) = delete;
  Mp4Copy& operator=(const Mp4Copy&) = delete;

  // The stream's packets are in units of timeBaseNum / timeBaseDen seconds.
  bool Open(const std::string& file, const AVCodecParameters& stream,
            int timeBaseNum, int timeBaseDen, std::string& error);
  bool Write(const AVPacket& packet, std::string& error);
  // Writes the index and closes the file.
  bool Finish(std::string& error);
  int packets() const { return packets_; }

 private:
  void Close();
  AVFormatContext* out_ = nullptr;
  AVPacket* packet_ = nullptr;
  int timeBaseNum_ = 1;
  int timeBaseDen_ = 90000;
  int64_t origin_ = 0;  // the first packet's time
  int64_t lastDts_ = 0;
  int packets_ = 0;
};

}  // namespace lensmod
