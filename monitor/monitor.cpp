#include "monitor/monitor.h"

#include <cstdio>
#include <limits>
#include <new>

#include "platform/platform_names.h"
#include "publish/live_page.h"

namespace oculix {

Monitor::Monitor(Platform& platform)
    : platform_(platform), sounds_(platform, settings_.soundEnabled) {}

Monitor::~Monitor() {
  if (camera_.library != nullptr || motion_.library != nullptr) {
    ReleaseModules();
  }
}

uint32_t AbsoluteThreshold(uint32_t width, uint32_t height,
                           uint32_t percentage) {
  return (width * percentage * height) / 100u;  // wraps modulo 2^32
}

void Monitor::StartWebServer() {
  const Status started = platform_.StartProgram(
      names::kServerProgram, {settings_.serverAddress, settings_.serverPort},
      names::kServerFolder);
  report_.Outcome(
      "server", started,
      std::string("cannot start the web server ") + names::kServerProgram,
      "the page is not served; reinstall oculix into this folder");
}

bool Monitor::PrepareFrames() {
  const uint64_t bytes =
      uint64_t{settings_.captureWidth} * settings_.captureHeight * 3u;
  state_.absoluteThreshold =
      AbsoluteThreshold(settings_.captureWidth, settings_.captureHeight,
                        settings_.movementThreshold);
  if (bytes > std::numeric_limits<uint32_t>::max()) return false;
  try {
    state_.frameBuffer.assign(static_cast<size_t>(bytes), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool Monitor::BindModules() {
  if (settings_.silentRun) platform_.DetachConsole();
  if (!LoadModules(platform_, settings_, camera_, motion_)) return false;
  motion_.InitMotiscope(static_cast<int32_t>(settings_.captureWidth),
                        static_cast<int32_t>(settings_.captureHeight));
  return true;
}

void Monitor::CaptureFrame() {
  const auto width = static_cast<int32_t>(settings_.captureWidth);
  const auto height = static_cast<int32_t>(settings_.captureHeight);
  camera_.FastSnap();
  camera_.GetVideoMemory(state_.frameBuffer.data());
  motion_.Motiscope_PassRawMem(1, width, height, state_.frameBuffer.data());
  motion_.Motiscope_Movement_Detection(1, 0);
}

bool Monitor::MovementSeen() {
  const uint32_t sum = motion_.Motiscope_Get_Difference_Sum(1);
  return sum > state_.absoluteThreshold;
}

void Monitor::ReleaseModules() {
  oculix::ReleaseModules(platform_, camera_, motion_);
}

void Monitor::WritePage(bool alarm) {
  report_.Outcome("page", WriteLivePage(alarm, settings_.refreshTimeMs),
                  "cannot write the live page",
                  alarm ? "viewers do not see the alarm; make "
                          "Porthaven/public_html writable"
                        : "make Porthaven/public_html writable");
}

}  // namespace oculix
