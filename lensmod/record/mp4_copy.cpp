/*
 * Copies packets of one video stream into an MP4 container without touching the compressed data,
 * only their times. Open must succeed before Write, and Finish must come last, since it writes the
 * trailer that a playable file needs. out_ is non-null just while a file is open, and a failed
 * Open leaves it null, so the object can be opened again.
 */
#include "lensmod/record/mp4_copy.h"

#include "lensmod/ffmpeg/ffmpeg_api.h"
#include "lensmod/ffmpeg/ffmpeg_error.h"

namespace lensmod {

Mp4Copy::~Mp4Copy() {
  Close();
  if (packet_ != nullptr) Ff().av_packet_free(&packet_);
}

void Mp4Copy::Close() {
  if (out_ == nullptr) return;
  // Freeing the context does not close its file, so this comes first.
  if (out_->pb != nullptr) Ff().avio_closep(&out_->pb);
  Ff().avformat_free_context(out_);
  out_ = nullptr;
}

bool Mp4Copy::Open(const std::string& file, const AVCodecParameters& stream,
                   int timeBaseNum, int timeBaseDen, std::string& error) {
  Close();
  packets_ = 0;
  timeBaseNum_ = timeBaseNum;
  timeBaseDen_ = timeBaseDen;
  if (packet_ == nullptr) packet_ = Ff().av_packet_alloc();
  // "file:" keeps a path with a colon from being read as a protocol; the
  // faststart pass opens the file again by this name.
  const std::string url = "file:" + file;
  int result =
      Ff().avformat_alloc_output_context2(&out_, nullptr, "mp4", url.c_str());
  AVStream* video = out_ != nullptr && packet_ != nullptr
                        ? Ff().avformat_new_stream(out_, nullptr)
                        : nullptr;
  if (result < 0 || video == nullptr ||
      Ff().avcodec_parameters_copy(video->codecpar, &stream) < 0) {
    error = "out of memory";
    Close();
    return false;
  }
  // The camera's tag may not be MP4's (H.265 from RTSP): the muxer picks.
  video->codecpar->codec_tag = 0;
  // Only a wish: writing the header may change it, which is why Write rescales to the stream's own
  // time base.
  video->time_base = AVRational{timeBaseNum, timeBaseDen};
  result = Ff().avio_open(&out_->pb, url.c_str(), AVIO_FLAG_WRITE);
  if (result < 0) {
    error = FfmpegError(result);
    Close();
    return false;
  }
  AVDictionary* options = nullptr;
  Ff().av_dict_set(&options, "movflags", "+faststart", 0);
  result = Ff().avformat_write_header(out_, &options);
  // The header call leaves the options it did not use here.
  Ff().av_dict_free(&options);
  if (result < 0) {
    error = FfmpegError(result);
    Close();
    return false;
  }
  return true;
}

bool Mp4Copy::Write(const AVPacket& packet, std::string& error) {
  if (out_ == nullptr) {
    error = "not open";
    return false;
  }
  // A reference of its own lets the times change without altering the caller's packet.
  if (Ff().av_packet_ref(packet_, &packet) < 0) {
    error = "out of memory";
    return false;
  }
  // Cameras without B-frames often send no decoding time: it is the
  // presentation time then, and it must grow.
  if (packet_->pts == AV_NOPTS_VALUE) packet_->pts = packet_->dts;
  if (packet_->dts == AV_NOPTS_VALUE) packet_->dts = packet_->pts;
  if (packet_->dts == AV_NOPTS_VALUE) {
    Ff().av_packet_unref(packet_);
    return true;  // untimed: left out
  }
  // Decoding times start at zero: a first packet with dts 9000 and pts 12000 becomes 0 and 3000.
  if (packets_ == 0) origin_ = packet_->dts;
  packet_->dts -= origin_;
  packet_->pts -= origin_;
  // A repeated or backward time moves one tick past the last, 3000 after 3000 becoming 3001, and
  // pts is raised to match if it is lower.
  if (packets_ > 0 && packet_->dts <= lastDts_) packet_->dts = lastDts_ + 1;
  if (packet_->pts < packet_->dts) packet_->pts = packet_->dts;
  lastDts_ = packet_->dts;
  packet_->stream_index = 0;
  packet_->pos = -1;
  Ff().av_packet_rescale_ts(packet_, AVRational{timeBaseNum_, timeBaseDen_},
                            out_->streams[0]->time_base);
  const int result = Ff().av_write_frame(out_, packet_);
  Ff().av_packet_unref(packet_);
  if (result < 0) {
    error = FfmpegError(result);
    return false;
  }
  ++packets_;
  return true;
}

bool Mp4Copy::Finish(std::string& error) {
  if (out_ == nullptr) {
    error = "not open";
    return false;
  }
  const int result = Ff().av_write_trailer(out_);
  // Buffered data may fail to reach the disk only here, so this result counts too.
  const int closed = Ff().avio_closep(&out_->pb);
  Close();
  if (result < 0 || closed < 0) {
    error = FfmpegError(result < 0 ? result : closed);
    return false;
  }
  return true;
}

}  // namespace lensmod
