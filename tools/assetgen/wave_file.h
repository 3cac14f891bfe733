// Writes 16-bit PCM mono WAV files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oculix::assetgen {

// Writes `samples` at `rate` frames a second to `path`. False when the file
// could not be written.
bool WriteWaveFile(const std::string& path, const std::vector<int16_t>& samples,
                   uint32_t rate);

}  // namespace oculix::assetgen
