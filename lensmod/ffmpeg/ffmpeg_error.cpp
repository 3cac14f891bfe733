/*
 * Asks av_strerror for a code's text; LoadFfmpeg must have succeeded first.
 */
#include "lensmod/ffmpeg/ffmpeg_error.h"

#include "lensmod/ffmpeg/ffmpeg_api.h"
namespace lensmod {

std::string FfmpegError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  Ff().av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace lensmod
