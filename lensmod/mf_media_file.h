// Clips and network streams on Windows, read through Media Foundation.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "lensmod/source.h"

namespace lensmod {

// A source for the file path or URL `location`; `live` for a stream, which
// paces itself, as opposed to a clip, paced by its frame rate.
std::unique_ptr<FrameSource> OpenMediaLocation(const std::string& location,
                                               bool live, int width, int height,
                                               const std::atomic<bool>& stop);

}  // namespace lensmod
