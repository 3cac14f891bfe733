// Plays arbitrary bytes as an RTSP camera's side of the record stream: the
// answers to DESCRIBE, SETUP and PLAY (headers, session description,
// login challenge) and then the interleaved RTP packets, which go through
// the depacketizer. Checks what the recording relies on: the client ends,
// every failure says why, and every access unit is Annex B whose key flag
// agrees with its NAL types and whose decoding time is not after its
// presentation.
//
// Input: byte 0 cuts the camera's bytes into reads (see ScriptCamera); the
// rest is what the camera sends.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "fuzz/support/scripted_socket_calls.h"
#include "lensmod/ffmpeg/ffmpeg_api.h"
#include "lensmod/record/nal_units.h"
#include "lensmod/record/rtp_depacketizer.h"
#include "lensmod/record/rtsp_client.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool StartsWithStartCode(const std::vector<uint8_t>& data) {
  return (data.size() >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) ||
         (data.size() >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 &&
          data[3] == 1);
}

// More reads than any input of the fuzzer's length holds packets.
constexpr int kMaxReceives = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The client's hashes and Base64 come from FFmpeg, loaded at run time.
  static const bool loaded = [] {
    std::string error;
    return lensmod::LoadFfmpeg(error);
  }();
  Check(loaded);
  if (size < 1) return 0;
  fuzzing::ScriptCamera(data + 1, size - 1, data[0]);

  std::atomic<bool> stop{false};
  lensmod::RtspClient client(stop);
  std::string error;
  if (!client.Open("rtsp://user:secret@127.0.0.1:554/main", error)) {
    Check(!error.empty());
    return 0;
  }
  const lensmod::NalCodec codec = client.video().codec;
  lensmod::RtpDepacketizer unpack(
      codec, client.video().payloadType, [&](lensmod::AccessUnit& unit) {
        Check(StartsWithStartCode(unit.data));
        Check(unit.key == lensmod::IsKeyAccessUnit(codec, unit.data));
        Check(unit.dts <= unit.pts);
      });
  for (int n = 0; n < kMaxReceives; ++n) {
    error.clear();
    if (!client.Receive(
            [&](std::span<const uint8_t> packet) { unpack.Push(packet); },
            error)) {
      Check(!error.empty());
      break;
    }
  }
  client.Close();
  return 0;
}
