// FfmpegApi: the FFmpeg functions the module calls, loaded at run time.
//
// FFmpeg's libraries map a large tree of codec, network and device
// libraries. A process that watches an HTTP MJPEG camera or the demo scene
// needs none of them, so they are opened (dlopen, by the sonames this
// module was built against) only when a clip, another kind of stream or a
// camera device is opened, and libavdevice only for a camera device.
//
// Thread safety: the loaders may be called from any thread; the table is
// filled once and never changes afterwards.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/base64.h>
#include <libavutil/md5.h>
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

namespace lensmod {

// X(library, function) for every function the module calls.
#define LENSMOD_FFMPEG_FUNCTIONS(X)           \
  X(avutil, av_base64_decode)                 \
  X(avutil, av_base64_encode)                 \
  X(avutil, av_dict_free)                     \
  X(avutil, av_dict_set)                      \
  X(avutil, av_frame_alloc)                   \
  X(avutil, av_frame_free)                    \
  X(avutil, av_frame_unref)                   \
  X(avutil, av_gettime_relative)              \
  X(avutil, av_log_set_level)                 \
  X(avutil, av_md5_sum)                       \
  X(avutil, av_mallocz)                       \
  X(avutil, av_rescale)                       \
  X(avutil, av_strerror)                      \
  X(avcodec, av_new_packet)                   \
  X(avcodec, av_packet_alloc)                 \
  X(avcodec, av_packet_free)                  \
  X(avcodec, av_packet_ref)                   \
  X(avcodec, av_packet_rescale_ts)            \
  X(avcodec, av_packet_unref)                 \
  X(avcodec, av_parser_close)                 \
  X(avcodec, av_parser_init)                  \
  X(avcodec, av_parser_parse2)                \
  X(avcodec, avcodec_alloc_context3)          \
  X(avcodec, avcodec_descriptor_get)          \
  X(avcodec, avcodec_find_decoder)            \
  X(avcodec, avcodec_flush_buffers)           \
  X(avcodec, avcodec_free_context)            \
  X(avcodec, avcodec_get_name)                \
  X(avcodec, avcodec_open2)                   \
  X(avcodec, avcodec_parameters_alloc)        \
  X(avcodec, avcodec_parameters_copy)         \
  X(avcodec, avcodec_parameters_free)         \
  X(avcodec, avcodec_parameters_to_context)   \
  X(avcodec, avcodec_receive_frame)           \
  X(avcodec, avcodec_send_packet)             \
  X(avformat, av_find_best_stream)            \
  X(avformat, av_find_input_format)           \
  X(avformat, av_write_frame)                 \
  X(avformat, av_write_trailer)               \
  X(avformat, avformat_alloc_output_context2) \
  X(avformat, avformat_free_context)          \
  X(avformat, avformat_new_stream)            \
  X(avformat, avformat_write_header)          \
  X(avformat, avio_closep)                    \
  X(avformat, avio_open)                      \
  X(avformat, av_read_frame)                  \
  X(avformat, av_seek_frame)                  \
  X(avformat, avformat_alloc_context)         \
  X(avformat, avformat_close_input)           \
  X(avformat, avformat_find_stream_info)      \
  X(avformat, avformat_network_init)          \
  X(avformat, avformat_open_input)            \
  X(avformat, avformat_seek_file)             \
  X(avformat, avio_feof)                      \
  X(swscale, sws_freeContext)                 \
  X(swscale, sws_getCachedContext)            \
  X(swscale, sws_getCoefficients)             \
  X(swscale, sws_scale)                       \
  X(swscale, sws_setColorspaceDetails)

struct FfmpegApi {
#define LENSMOD_FFMPEG_SLOT(library, name) decltype(&::name) name = nullptr;
  LENSMOD_FFMPEG_FUNCTIONS(LENSMOD_FFMPEG_SLOT)
#undef LENSMOD_FFMPEG_SLOT
};

// Loads FFmpeg once (later calls return the first result). False, with
// `error` naming the library or function and the system's reason, when it
// cannot be loaded.
bool LoadFfmpeg(std::string& error);
// Loads libavdevice too and registers its inputs (video4linux2).
bool LoadFfmpegDevices(std::string& error);
// The table; its slots are null until LoadFfmpeg succeeded.
const FfmpegApi& Ff();

}  // namespace lensmod
