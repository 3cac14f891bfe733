// RtspCamera: GStreamer's RTSP server on loopback (testing/rtsp_server.py),
// serving test footage encoded live, for as long as the object lives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/installation.h"

namespace lensmod::testing {

class RtspCamera {
 public:
  // `mounts` as the script takes them ("/main=h264:1280x720"); `options`
  // go before the port ("--auth", "user:password"). Fails the current test
  // when the server does not come up.
  explicit RtspCamera(std::vector<std::string> mounts,
                      std::vector<std::string> options = {});
  ~RtspCamera();
  RtspCamera(const RtspCamera&) = delete;
  RtspCamera& operator=(const RtspCamera&) = delete;

  // rtsp://[credentials@]127.0.0.1:PORT/MOUNT
  std::string Url(const std::string& mount,
                  const std::string& credentials = "") const;
  // The server goes away, as a camera that reboots.
  void Stop();
  // The server comes back on the same port, serving `mounts`.
  void Start(std::vector<std::string> mounts);
  // Every mount switches to half (or back to full) resolution mid-stream.
  void SwitchSize();

 private:
  void Launch();
  std::vector<std::string> mounts_;
  std::vector<std::string> options_;
  int port_ = 0;
  std::unique_ptr<oculix::testing::BackgroundProgram> server_;
};

}  // namespace lensmod::testing
