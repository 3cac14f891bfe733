/*
 * Runs the RTSP server script as a child process and controls it with signals. Launch starts it
 * and waits for its ready line, and Stop ends it and drops the handle, so a restart is Stop
 * followed by Launch. The port learned at the first launch is kept across restarts, which keeps
 * earlier URLs valid.
 */
#include "lensmod/testing/rtsp_camera.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>

namespace lensmod::testing {

RtspCamera::RtspCamera(std::vector<std::string> mounts,
                       std::vector<std::string> options)
    : mounts_(std::move(mounts)), options_(std::move(options)) {
  Launch();
}

RtspCamera::~RtspCamera() { Stop(); }

void RtspCamera::Launch() {
  // Debian's Python: the one its GStreamer bindings are installed for.
  std::vector<std::string> argv = {"/usr/bin/python3", LENSMOD_RTSP_SERVER};
  argv.insert(argv.end(), options_.begin(), options_.end());
  // Zero at the first launch, the remembered port at later ones.
  argv.push_back(std::to_string(port_));
  argv.insert(argv.end(), mounts_.begin(), mounts_.end());
  server_ = std::make_unique<oculix::testing::BackgroundProgram>(
      argv, ".", std::vector<std::string>{});
  // A failed ASSERT returns from Launch alone, so the constructor still completes and port_ may
  // stay 0.
  ASSERT_TRUE(server_->WaitForOutput("ready ", 60))
      << "the RTSP server did not start: " << server_->Errors();
  if (port_ == 0) {
    std::istringstream ready(server_->Output());
    std::string word;
    // The port is the second word: "ready 8554" leaves 8554 in port_.
    ready >> word >> port_;
  }
  ASSERT_GT(port_, 0);
}

std::string RtspCamera::Url(const std::string& mount,
                            const std::string& credentials) const {
  return "rtsp://" + (credentials.empty() ? "" : credentials + "@") +
         "127.0.0.1:" + std::to_string(port_) + mount;
}

void RtspCamera::Stop() {
  // Makes a second Stop harmless, such as the destructor's after an explicit one.
  if (!server_) return;
  kill(server_->pid(), SIGTERM);
  server_->Wait(30);
  server_.reset();
}

void RtspCamera::Start(std::vector<std::string> mounts) {
  Stop();
  mounts_ = std::move(mounts);
  Launch();
}

void RtspCamera::SwitchSize() {
  if (server_) kill(server_->pid(), SIGUSR1);
}

}  // namespace lensmod::testing
