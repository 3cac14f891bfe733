// The encoder through FFmpeg's libraries, opened at run time.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/system_calls.h"
#include "publish/clip_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace oculix {
namespace {

// X(library, function) for every function the encoder calls.
#define OCULIX_CLIP_FUNCTIONS(X)              \
  X(avutil, av_free)                          \
  X(avutil, av_frame_alloc)                   \
  X(avutil, av_frame_free)                    \
  X(avutil, av_frame_get_buffer)              \
  X(avutil, av_frame_make_writable)           \
  X(avutil, av_log_set_level)                 \
  X(avutil, av_malloc)                        \
  X(avutil, av_opt_set)                       \
  X(avutil, av_strerror)                      \
  X(avcodec, av_packet_alloc)                 \
  X(avcodec, av_packet_free)                  \
  X(avcodec, av_packet_unref)                 \
  X(avcodec, av_packet_rescale_ts)            \
  X(avcodec, avcodec_alloc_context3)          \
  X(avcodec, avcodec_find_decoder)            \
  X(avcodec, avcodec_find_encoder_by_name)    \
  X(avcodec, avcodec_free_context)            \
  X(avcodec, avcodec_open2)                   \
  X(avcodec, avcodec_parameters_from_context) \
  X(avcodec, avcodec_receive_frame)           \
  X(avcodec, avcodec_receive_packet)          \
  X(avcodec, avcodec_send_frame)              \
  X(avcodec, avcodec_send_packet)             \
  X(avformat, av_interleaved_write_frame)     \
  X(avformat, av_write_trailer)               \
  X(avformat, avformat_alloc_output_context2) \
  X(avformat, avformat_free_context)          \
  X(avformat, avformat_new_stream)            \
  X(avformat, avformat_write_header)          \
  X(avformat, avio_alloc_context)             \
  X(avformat, avio_context_free)              \
  X(avformat, avio_flush)                     \
  X(swscale, sws_freeContext)                 \
  X(swscale, sws_getCachedContext)            \
  X(swscale, sws_scale)

struct Api {
#define OCULIX_CLIP_SLOT(library, name) decltype(&::name) name = nullptr;
  OCULIX_CLIP_FUNCTIONS(OCULIX_CLIP_SLOT)
#undef OCULIX_CLIP_SLOT
};

Api api;

#define OCULIX_TEXT(x) #x
#define OCULIX_SONAME(library, major) "lib" #library ".so." OCULIX_TEXT(major)

// The sonames this build was compiled against, in the order they need
// each other.
struct Library {
  const char* tag;
  const char* soname;
};
constexpr Library kLibraries[] = {
    {"avutil", OCULIX_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR)},
    {"avcodec", OCULIX_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR)},
    {"avformat", OCULIX_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR)},
    {"swscale", OCULIX_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR)},
};

Status LoadOnce() {
  void* handles[std::size(kLibraries)] = {};
  for (size_t i = 0; i < std::size(kLibraries); ++i) {
    handles[i] = dlopen(kLibraries[i].soname, RTLD_NOW | RTLD_NODELETE);
    if (handles[i] == nullptr) {
      const char* reason = dlerror();
      return Status::Failure(
          std::string("cannot load FFmpeg: ") +
          (reason != nullptr ? reason : kLibraries[i].soname));
    }
  }
  auto handle = [&](const char* tag) {
    for (size_t i = 0; i < std::size(kLibraries); ++i) {
      if (std::strcmp(kLibraries[i].tag, tag) == 0) return handles[i];
    }
    return static_cast<void*>(nullptr);
  };
  Api table;
#define OCULIX_CLIP_BIND(library, name)                                       \
  table.name =                                                                \
      reinterpret_cast<decltype(table.name)>(dlsym(handle(#library), #name)); \
  if (table.name == nullptr) {                                                \
    return Status::Failure("cannot load FFmpeg: no " #name                    \
                           " in lib" #library);                               \
  }
  OCULIX_CLIP_FUNCTIONS(OCULIX_CLIP_BIND)
#undef OCULIX_CLIP_BIND
  api = table;
  // Failures come back as our own reasons; FFmpeg's log would reach the
  // console.
  api.av_log_set_level(AV_LOG_QUIET);
  if (api.avcodec_find_encoder_by_name("libx264") == nullptr) {
    return Status::Failure("this FFmpeg has no H.264 encoder (libx264)");
  }
  return Status::Ok();
}

Status Failed(const char* step, int code) {
  const std::string doing = std::string("cannot ") + step;
  // The file system's failures with their codes, and a full disk in our
  // own words, as every writer of the record says it.
  for (const int error : {ENOSPC, EDQUOT, EFBIG, EACCES, EIO}) {
    if (code == AVERROR(error)) return ErrnoFailure(error).Within(doing);
  }
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  api.av_strerror(code, text, sizeof text);
  return Status::Failure(doing + ": " + text);
}

// The failure of the last file call, as FFmpeg's code.
int FileError() { return AVERROR(errno != 0 ? errno : EIO); }

// The clip's bytes go to the caller's file, which the muxer may seek in
// (to write the duration and the index at the end).
int WriteToFile(void* file, uint8_t* data, int size) {
  errno = 0;
  const size_t written =
      std::fwrite(data, 1, static_cast<size_t>(size), static_cast<FILE*>(file));
  return written == static_cast<size_t>(size) ? size : FileError();
}

int64_t SeekInFile(void* opaque, int64_t offset, int whence) {
  auto* file = static_cast<FILE*>(opaque);
  errno = 0;
  if (whence & AVSEEK_SIZE) {
    const long here = std::ftell(file);
    if (std::fseek(file, 0, SEEK_END) != 0) return FileError();
    const long size = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return size;
  }
  if (std::fseek(file, static_cast<long>(offset), whence & ~AVSEEK_FORCE) !=
      0) {
    return FileError();
  }
  return std::ftell(file);
}

// The index goes before the frames so that a browser can start playing
// from the first bytes; the muxer knows its size only at the end, so it
// moves the frames along in a second pass, reading the file through a
// second context while it writes through the first. That reader works on
// the same descriptor with its own position; the muxer has flushed its
// writes by then, and the stream holds none back (it is unbuffered).
struct FileReader {
  int descriptor = -1;
  int64_t position = 0;
};

int ReadFromFile(void* opaque, uint8_t* data, int size) {
  auto* reader = static_cast<FileReader*>(opaque);
  const ssize_t got = pread(reader->descriptor, data, static_cast<size_t>(size),
                            static_cast<off_t>(reader->position));
  if (got < 0) return FileError();
  if (got == 0) return AVERROR_EOF;
  reader->position += got;
  return static_cast<int>(got);
}

int64_t SeekReader(void* opaque, int64_t offset, int whence) {
  auto* reader = static_cast<FileReader*>(opaque);
  struct stat status;
  if (fstat(reader->descriptor, &status) != 0) return FileError();
  if (whence & AVSEEK_SIZE) return status.st_size;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      offset += reader->position;
      break;
    case SEEK_END:
      offset += status.st_size;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (offset < 0) return AVERROR(EINVAL);
  reader->position = offset;
  return offset;
}

// AVFormatContext::io_open of the clip's muxer, whose opaque is the file
// being written: opens it again for reading (the muxer's one use of it).
int OpenReader(AVFormatContext* muxer, AVIOContext** io, const char*, int flags,
               AVDictionary**) {
  if (flags != AVIO_FLAG_READ) return AVERROR(EINVAL);
  auto* file = static_cast<FILE*>(muxer->opaque);
  constexpr int kIoBytes = 64 * 1024;
  auto* buffer = static_cast<unsigned char*>(api.av_malloc(kIoBytes));
  if (buffer == nullptr) return AVERROR(ENOMEM);
  auto* reader = new FileReader{fileno(file), 0};
  *io = api.avio_alloc_context(buffer, kIoBytes, 0, reader, ReadFromFile,
                               nullptr, SeekReader);
  if (*io == nullptr) {
    delete reader;
    api.av_free(buffer);
    return AVERROR(ENOMEM);
  }
  return 0;
}

int CloseReader(AVFormatContext*, AVIOContext* io) {
  delete static_cast<FileReader*>(io->opaque);
  api.av_free(io->buffer);
  api.avio_context_free(&io);
  return 0;
}

// The clip's frame rate as the encoder plans for it; the real frames come
// at their own times.
constexpr int kPlannedFramesPerSecond = 10;

// The H.264 encoder's size, rate and quality, before it is opened.
void SetUpEncoder(AVCodecContext& e, uint32_t width, uint32_t height) {
  e.width = static_cast<int>(std::max<uint32_t>(width & ~1u, 2));
  e.height = static_cast<int>(std::max<uint32_t>(height & ~1u, 2));
  // 4:2:0, what every phone's decoder takes (x264 picks the level from
  // the size and rate: 2.2 for 640x480 at 10 a second, 3.1 for 768x576).
  e.pix_fmt = AV_PIX_FMT_YUV420P;
  e.time_base = {1, 1000};
  e.framerate = {kPlannedFramesPerSecond, 1};
  e.gop_size = 5 * kPlannedFramesPerSecond;  // a key frame every 5 s or so
  // Constant quality, capped: a calm room costs little, a busy one is kept
  // under 1 Mbit/s. ultrafast at crf 30 matches the PSNR of the VP8 clips
  // of earlier versions within 0.3 dB, for at most 1.1 times their bytes
  // and half their CPU or less; the slower presets save bytes on a clear
  // picture but encode a dark camera's grain at several times the CPU
  // (bench/alarm/clip_codecs.sh). Constrained Baseline, which every phone
  // decodes: no B-frames, so no reordering delay either.
  e.bit_rate = 0;
  e.rc_max_rate = 1'000'000;
  e.rc_buffer_size = 2'000'000;
  e.thread_count = 1;  // one low-priority thread; the monitor has the rest
  api.av_opt_set(e.priv_data, "preset", "ultrafast", 0);
  api.av_opt_set(e.priv_data, "profile", "baseline", 0);
  api.av_opt_set(e.priv_data, "crf", "30", 0);
}

}  // namespace

struct ClipEncoder::State {
  ~State() {
    if (api.av_free == nullptr) return;  // never loaded
    api.sws_freeContext(scaler);
    api.av_frame_free(&decoded);
    api.av_frame_free(&scaled);
    api.av_packet_free(&packet);
    api.avcodec_free_context(&decoder);
    api.avcodec_free_context(&encoder);
    if (muxer != nullptr) api.avformat_free_context(muxer);
    if (io != nullptr) {
      api.av_free(io->buffer);
      api.avio_context_free(&io);
    }
  }

  Status Drain() {
    for (;;) {
      const int received = api.avcodec_receive_packet(encoder, packet);
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
        return Status::Ok();
      }
      if (received < 0) return Failed("encode", received);
      // The encoder gives no durations; the muxer takes the last frame's
      // from its packet, and a clip of one frame would last nothing (and
      // show nothing in some players).
      if (packet->duration == 0) {
        packet->duration = encoder->time_base.den /
                           (encoder->time_base.num * kPlannedFramesPerSecond);
      }
      api.av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      const int written = api.av_interleaved_write_frame(muxer, packet);
      api.av_packet_unref(packet);
      if (written < 0) return Failed("write the clip", written);
    }
  }

  // The MP4 muxer, writing to `out` through our own calls.
  Status StartMuxer(std::FILE* out) {
    // FFmpeg buffers already; a second buffer in the stream would hold back
    // a failed write (a full disk) until a seek whose failure the muxer
    // ignores, and the clip would seem whole.
    std::setvbuf(out, nullptr, _IONBF, 0);
    constexpr int kIoBytes = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(api.av_malloc(kIoBytes));
    if (buffer == nullptr)
      return Status::Failure("cannot start a clip: no memory");
    io = api.avio_alloc_context(buffer, kIoBytes, 1, out, nullptr, WriteToFile,
                                SeekInFile);
    if (io == nullptr) {
      api.av_free(buffer);
      return Status::Failure("cannot start a clip: no memory");
    }
    const int result =
        api.avformat_alloc_output_context2(&muxer, nullptr, "mp4", nullptr);
    if (result < 0) return Failed("start an MP4 clip", result);
    muxer->pb = io;
    muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
    muxer->opaque = out;
    muxer->io_open = OpenReader;
    muxer->io_close2 = CloseReader;
    // The index first: a browser plays the clip as its first bytes arrive.
    api.av_opt_set(muxer->priv_data, "movflags", "+faststart", 0);
    return Status::Ok();
  }

  // The H.264 encoder and the JPEG decoder, opened, with their frames and
  // packet.
  Status StartCodecs(uint32_t width, uint32_t height) {
    const AVCodec* h264 = api.avcodec_find_encoder_by_name("libx264");
    const AVCodec* mjpeg = api.avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (h264 == nullptr || mjpeg == nullptr) {
      return Status::Failure(
          "this FFmpeg lacks the H.264 encoder or the JPEG "
          "decoder");
    }
    encoder = api.avcodec_alloc_context3(h264);
    decoder = api.avcodec_alloc_context3(mjpeg);
    decoded = api.av_frame_alloc();
    scaled = api.av_frame_alloc();
    packet = api.av_packet_alloc();
    if (!encoder || !decoder || !decoded || !scaled || !packet) {
      return Status::Failure("cannot start a clip: no memory");
    }
    SetUpEncoder(*encoder, width, height);
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER) {
      encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    int result = 0;
    if ((result = api.avcodec_open2(encoder, h264, nullptr)) < 0) {
      return Failed("start the H.264 encoder", result);
    }
    if ((result = api.avcodec_open2(decoder, mjpeg, nullptr)) < 0) {
      return Failed("start the JPEG decoder", result);
    }
    return Status::Ok();
  }

  // The clip's stream, the frame the pictures are scaled into, and the
  // file's header.
  Status StartStream() {
    stream = api.avformat_new_stream(muxer, nullptr);
    if (stream == nullptr) return Status::Failure("cannot start a clip");
    stream->time_base = encoder->time_base;
    api.avcodec_parameters_from_context(stream->codecpar, encoder);
    scaled->format = encoder->pix_fmt;
    scaled->width = encoder->width;
    scaled->height = encoder->height;
    int result = 0;
    if ((result = api.av_frame_get_buffer(scaled, 0)) < 0) {
      return Failed("start a clip", result);
    }
    if ((result = api.avformat_write_header(muxer, nullptr)) < 0) {
      return Failed("write the clip", result);
    }
    return Status::Ok();
  }

  AVIOContext* io = nullptr;
  AVFormatContext* muxer = nullptr;
  AVStream* stream = nullptr;
  AVCodecContext* encoder = nullptr;
  AVCodecContext* decoder = nullptr;
  AVFrame* decoded = nullptr;
  AVFrame* scaled = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  int64_t lastMs = -1;
};

bool ClipEncoder::BuiltIn() { return true; }

Status ClipEncoder::Load() {
  static const Status loaded = LoadOnce();
  return loaded;
}

ClipEncoder::ClipEncoder() = default;
ClipEncoder::~ClipEncoder() = default;

Status ClipEncoder::Open(std::FILE* out, uint32_t width, uint32_t height) {
  if (const Status loaded = Load(); !loaded) return loaded;
  state_ = std::make_unique<State>();
  frames_ = 0;
  State& s = *state_;
  if (const Status muxer = s.StartMuxer(out); !muxer) return muxer;
  if (const Status codecs = s.StartCodecs(width, height); !codecs) {
    return codecs;
  }
  return s.StartStream();
}

Status ClipEncoder::AddJpeg(const uint8_t* jpeg, size_t size, int64_t atMs) {
  if (!state_ || state_->encoder == nullptr || state_->stream == nullptr) {
    return Status::Failure("no clip is open");
  }
  State& s = *state_;
  s.packet->data = const_cast<uint8_t*>(jpeg);
  s.packet->size = static_cast<int>(size);
  int result = api.avcodec_send_packet(s.decoder, s.packet);
  s.packet->data = nullptr;
  s.packet->size = 0;
  if (result >= 0) result = api.avcodec_receive_frame(s.decoder, s.decoded);
  if (result < 0) return Failed("decode a frame", result);
  const AVFrame& d = *s.decoded;
  s.scaler = api.sws_getCachedContext(
      s.scaler, d.width, d.height, static_cast<AVPixelFormat>(d.format),
      s.scaled->width, s.scaled->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
      nullptr, nullptr, nullptr);
  if (s.scaler == nullptr) return Status::Failure("cannot scale a frame");
  if ((result = api.av_frame_make_writable(s.scaled)) < 0) {
    return Failed("scale a frame", result);
  }
  api.sws_scale(s.scaler, d.data, d.linesize, 0, d.height, s.scaled->data,
                s.scaled->linesize);
  s.scaled->pts = std::max(atMs, s.lastMs + 1);
  s.lastMs = s.scaled->pts;
  if ((result = api.avcodec_send_frame(s.encoder, s.scaled)) < 0) {
    return Failed("encode a frame", result);
  }
  ++frames_;
  return s.Drain();
}

Status ClipEncoder::Written() const {
  if (!state_ || state_->io == nullptr || state_->io->error >= 0) {
    return Status::Ok();
  }
  return Failed("write the clip", state_->io->error);
}

Status ClipEncoder::Finish() {
  if (!state_ || state_->stream == nullptr) {
    return Status::Failure("no clip is open");
  }
  State& s = *state_;
  int result = api.avcodec_send_frame(s.encoder, nullptr);
  if (result < 0) return Failed("encode", result);
  if (const Status drained = s.Drain(); !drained) return drained;
  if ((result = api.av_write_trailer(s.muxer)) < 0) {
    return Failed("write the clip", result);
  }
  api.avio_flush(s.io);
  return s.io->error < 0 ? Failed("write the clip", s.io->error) : Status::Ok();
}

}  // namespace oculix
