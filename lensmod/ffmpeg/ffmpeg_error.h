// Text of an FFmpeg error code.
#pragma once

#include <string>

namespace lensmod {

std::string FfmpegError(int code);

}  // namespace lensmod
