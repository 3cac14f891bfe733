#include "tools/assetgen/wave_file.h"

#include <fstream>

namespace oculix::assetgen {
namespace {

// WAV fields are little-endian whatever the host.
void Put(std::ofstream& file, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    file.put(static_cast<char>((value >> (8 * i)) & 0xFFu));
  }
}

}  // namespace

bool WriteWaveFile(const std::string& path, const std::vector<int16_t>& samples,
                   uint32_t rate) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  file.write("RIFF", 4);
  Put(file, 36 + dataBytes, 4);
  file.write("WAVE", 4);
  file.write("fmt ", 4);
  Put(file, 16, 4);  // size of the format chunk
  Put(file, 1, 2);   // PCM
  Put(file, 1, 2);   // mono
  Put(file, rate, 4);
  Put(file, rate * 2, 4);  // bytes a second
  Put(file, 2, 2);         // bytes a frame
  Put(file, 16, 2);        // bits a sample
  file.write("data", 4);
  Put(file, dataBytes, 4);
  for (const int16_t sample : samples)
    Put(file, static_cast<uint16_t>(sample), 2);
  file.flush();
  return static_cast<bool>(file);
}

}  // namespace oculix::assetgen
