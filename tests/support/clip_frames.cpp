/*
 * Examines a finished clip in two independent ways: ffprobe and ffmpeg supply stream facts, frame
 * times and pixels, while a walk over the raw bytes gives the order of the MP4 boxes. DecodeClip
 * puts a failed run of either tool into the result's error field, and the walk marks damage with a
 * "broken" entry. IndexFirst and BoxesText both build on that walk and read the file anew on each
 * call. MeanChannel works on one decoded frame.
 */
#include "tests/support/clip_frames.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/test_folder.h"

namespace oculix::testing {

ClipFrames DecodeClip(const std::string& path) {
  ClipFrames clip;
  const ProgramRun probe = RunProgram(
      {"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0",
       "-show_entries",
       "stream=codec_name,profile,pix_fmt,width,height:format=duration:frame="
       "pts_time",
       "-of", "default=noprint_wrappers=1", path},
      ".");
  if (probe.exitCode != 0) {
    clip.error = "ffprobe: " + probe.err;
    return clip;
  }
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    // std::stod and std::stoul throw on such text, so the field keeps its default. A frame without
    // a time adds nothing to seconds, which can then be shorter than frames.
    if (value == "N/A") continue;
    if (key == "codec_name") clip.codec = value;
    if (key == "profile") clip.profile = value;
    if (key == "pix_fmt") clip.pixelFormat = value;
    if (key == "width") clip.width = static_cast<uint32_t>(std::stoul(value));
    if (key == "height") clip.height = static_cast<uint32_t>(std::stoul(value));
    if (key == "duration") clip.duration = std::stod(value);
    if (key == "pts_time") clip.seconds.push_back(std::stod(value));
  }
  // Passthrough hands on each decoded frame once, neither repeated nor dropped to even out the
  // rate, so pictures and probed times stay in step.
  const ProgramRun decoded = RunProgram(
      {"/usr/bin/ffmpeg", "-v", "error", "-nostdin", "-i", path, "-vsync",
       "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
      ".");
  // A zero size must stop here: with 0 bytes per frame the loop below would never advance.
  if (decoded.exitCode != 0 || clip.width == 0 || clip.height == 0) {
    clip.error = "ffmpeg: " + decoded.err;
    return clip;
  }
  const size_t bytes = size_t{clip.width} * clip.height * 3;
  // A remainder shorter than one frame is dropped: at 640x480 a frame takes 921600 bytes, so
  // 2000000 bytes give two frames.
  for (size_t at = 0; at + bytes <= decoded.out.size(); at += bytes) {
    clip.frames.emplace_back(
        decoded.out.begin() + static_cast<long>(at),
        decoded.out.begin() + static_cast<long>(at + bytes));
  }
  return clip;
}

std::vector<std::string> TopLevelBoxes(const std::string& path) {
  std::vector<std::string> boxes;
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(path, error);
  std::ifstream file(path, std::ios::binary);
  // On an error file_size returns the largest value, which must not become the bound of the walk.
  if (error || !file) return {"broken"};
  auto bigEndian = [](const unsigned char* bytes, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
  };
  for (uint64_t at = 0; at < size;) {
    unsigned char header[16];
    file.seekg(static_cast<std::streamoff>(at));
    if (size - at < 8 || !file.read(reinterpret_cast<char*>(header), 8)) {
      boxes.push_back("broken");
      break;
    }
    uint64_t length = bigEndian(header, 4);
    if (length == 1) {  // a 64-bit size follows the type
      if (size - at < 16 ||
          !file.read(reinterpret_cast<char*>(header + 8), 8)) {
        boxes.push_back("broken");
        break;
      }
      length = bigEndian(header + 8, 8);
    } else if (length == 0) {  // up to the end of the file
      length = size - at;
    }
    // The lower bound makes each pass advance, so the walk ends; comparing with size - at avoids
    // the overflow that at + length could have.
    if (length < 8 || length > size - at) {
      boxes.push_back("broken");
      break;
    }
    boxes.emplace_back(reinterpret_cast<const char*>(header + 4), 4);
    at += length;
  }
  return boxes;
}

bool IndexFirst(const std::string& path) {
  const std::vector<std::string> boxes = TopLevelBoxes(path);
  auto count = [&](const char* type) {
    return std::count(boxes.begin(), boxes.end(), type);
  };
  if (boxes.empty() || boxes.front() != "ftyp" || count("broken") != 0 ||
      count("moov") != 1 || count("mdat") != 1) {
    return false;
  }
  // Both types are present by now, so neither search runs to the end.
  return std::find(boxes.begin(), boxes.end(), "moov") <
         std::find(boxes.begin(), boxes.end(), "mdat");
}

std::string BoxesText(const std::string& path) {
  std::string text;
  for (const std::string& box : TopLevelBoxes(path)) {
    text += (text.empty() ? "" : " ") + box;
  }
  return text;
}

// x1 and y1 are exclusive, and an empty rectangle gives 0. The rectangle must lie inside the
// picture, as nothing checks it. With width 4, channel 2 of pixel (1, 2) is byte (2 * 4 + 1) * 3 +
// 2 = 29.
double MeanChannel(const std::vector<uint8_t>& rgb, uint32_t width, int channel,
                   uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  double sum = 0;
  size_t count = 0;
  for (uint32_t y = y0; y < y1; ++y) {
    for (uint32_t x = x0; x < x1; ++x) {
      sum += rgb[(size_t{y} * width + x) * 3 + static_cast<size_t>(channel)];
      ++count;
    }
  }
  return count == 0 ? 0 : sum / static_cast<double>(count);
}

}  // namespace oculix::testing
