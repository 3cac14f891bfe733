// Plays arbitrary bytes as an HTTP camera's answer to the MJPEG reader: the
// status line and headers, chunked transfer, multipart parts and their
// pictures. Checks what the capture thread relies on: the reader ends
// (the bytes run out or it refuses them), never writes past the frame, and
// every failure says why.
//
// Input: byte 0 cuts the answer into reads (see ScriptCamera); byte 1 bit 0
// chooses ReadPicture over Read; the rest is what the camera sends.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/support/scripted_socket_calls.h"
#include "lensmod/http/http_mjpeg_source.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

constexpr int kWidth = 32;
constexpr int kHeight = 24;
// More reads than any answer of the fuzzer's length can hold pictures.
constexpr int kMaxReads = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  fuzzing::ScriptCamera(data + 2, size - 2, data[0]);
  const bool pictures = (data[1] & 1) != 0;

  std::atomic<bool> stop{false};
  lensmod::HttpMjpegSource source("http://127.0.0.1:8080/video", kWidth,
                                  kHeight, stop);
  std::string error;
  if (!source.Open(error)) {
    Check(!error.empty());
    return 0;
  }
  // Exactly a frame's size, so that a write past it is caught.
  std::vector<uint8_t> frame(static_cast<std::size_t>(kWidth) * kHeight * 3);
  for (int n = 0; n < kMaxReads; ++n) {
    error.clear();
    lensmod::ReadResult result;
    if (pictures) {
      std::size_t got = 0;
      result = source.ReadPicture(frame.data(), frame.size(), got, error);
      if (result == lensmod::ReadResult::kFrame) Check(got <= frame.size());
    } else {
      result = source.Read(frame.data(), error);
    }
    if (result == lensmod::ReadResult::kFailed) {
      Check(!error.empty());
      break;
    }
    if (result == lensmod::ReadResult::kEnd) break;
  }
  return 0;
}
