// RtspClient: plays the video of an RTSP camera over TCP, its RTP packets
// interleaved in the RTSP connection, for the clips copied from the
// camera's main stream.
//
// FFmpeg's reader asks the system for each RTP packet three times (its
// marker, its header, its body), each after a wait; a 4 Mbit/s stream
// took more CPU there than decoding the substream beside it. This one
// reads what has come, up to a large buffer, in one call. It speaks as
// much RTSP as cameras need: DESCRIBE, SETUP, PLAY, Basic or Digest
// login, the session kept alive.
//
// Not thread-safe: one reading thread. Every wait gives up at a stop
// request or when the camera is silent for 5 seconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "lensmod/http/camera_socket.h"
#include "lensmod/record/nal_units.h"

namespace lensmod {

struct RtspVideo {
  NalCodec codec = NalCodec::kH264;
  int payloadType = 96;
  // The parameter sets that the description carries, in Annex B; empty
  // when they come only with the pictures.
  std::vector<uint8_t> parameterSets;
};

// The value of parameter `name` in a header (`Digest realm="x", ...`,
// `RTP/AVP/TCP;interleaved=0-1`) or a format line of a description: quoted,
// or up to one of `ends`. Empty when it is not there.
std::string HeaderParameter(const std::string& header, const std::string& name,
                            const char* ends);
// The first H.264 or H.265 video of a session description: into `video`,
// and the address to set it up at (`control`, resolved against `base`).
bool ParseVideoDescription(const std::string& sdp, const std::string& base,
                           RtspVideo& video, std::string& control,
                           std::string& error);

class RtspClient {
 public:
  explicit RtspClient(const std::atomic<bool>& stop);
  ~RtspClient();
  RtspClient(const RtspClient&) = delete;
  RtspClient& operator=(const RtspClient&) = delete;

  // Connects and starts the camera's first H.264 or H.265 stream.
  bool Open(const std::string& url, std::string& error);
  const RtspVideo& video() const { return video_; }
  // Reads until at least one RTP packet of the video came; `packet` is
  // called for each.
  bool Receive(const std::function<void(std::span<const uint8_t>)>& packet,
               std::string& error);
  // Ends the session (politely, when the camera is still there).
  void Close();

 private:
  struct Response {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
  };
  // Open's steps, each true when done and otherwise with its reason.
  bool Connect(const std::string& host, const std::string& port,
               std::string& error);
  bool Describe(std::string& base, std::string& control, std::string& error);
  bool Setup(const std::string& control, std::string& error);
  bool Play(const std::string& base, std::string& error);
  bool Request(const std::string& method, const std::string& uri,
               const std::string& extra, Response& response,
               std::string& error);
  bool Send(const std::string& method, const std::string& uri,
            const std::string& extra, std::string& error);
  bool ReadResponse(Response& response, std::string& error);
  bool Fill(std::string& error);
  std::string Authorization(const std::string& method,
                            const std::string& uri) const;
  void KeepAlive();

  const std::atomic<bool>& stop_;
  CameraSocket socket_;
  std::vector<uint8_t> in_;
  size_t have_ = 0;
  int64_t deadlineUs_ = 0;
  int cseq_ = 0;
  std::string user_, password_, uri_;
  std::string challenge_;  // the camera's WWW-Authenticate, once asked
  std::string session_;
  std::string keepAliveMethod_ = "OPTIONS";
  int64_t keepAliveUs_ = 0;
  int64_t nextKeepAliveUs_ = 0;
  int rtpChannel_ = 0;
  bool playing_ = false;
  RtspVideo video_;
};

}  // namespace lensmod
