#include "monitor/monitor.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <new>

#include "contract/frame_limits.h"
#include "platform/platform_names.h"
#include "publish/clip_encoder.h"
#include "publish/live_page.h"
#include "publish/live_view_page.h"
#include "publish/staged_file.h"

namespace oculix {

Monitor::Monitor(Platform& platform)
    : platform_(platform),
      sounds_(platform, settings_.soundEnabled),
      record_(
          platform.Calls(), names::kPageFolder, [this](const Status& outcome) {
            recordReport_.Outcome("record", outcome,
                                  "cannot keep the alarm picture",
                                  "the alarm goes on without it; free space or "
                                  "make Porthaven/public_html/alarms writable");
          }) {}

Monitor::~Monitor() {
  if (camera_.library != nullptr || motion_.library != nullptr) {
    ReleaseModules();
  }
}

uint32_t AbsoluteThreshold(uint32_t width, uint32_t height,
                           uint32_t percentage) {
  // In 64 bits: a large frame must not wrap into a tiny threshold that
  // every flicker exceeds.
  const uint64_t threshold = uint64_t{width} * height * percentage / 100u;
  return threshold > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(threshold);
}

void Monitor::CheckFrameSize() {
  const uint32_t width = settings_.captureWidth;
  const uint32_t height = settings_.captureHeight;
  const bool tooSmall = width < kMinFrameWidth || height < kMinFrameHeight;
  if (FrameSizeAllowed(width, height) && !tooSmall) return;
  std::fflush(stdout);
  if (tooSmall) {
    std::fprintf(stderr,
                 "oculix: VIDEOSIZE(%u,%u) is below the smallest frame of "
                 "%ux%u pixels, in which no person can be seen; %ux%u is "
                 "used instead\n",
                 width, height, kMinFrameWidth, kMinFrameHeight,
                 kDefaultFrameWidth, kDefaultFrameHeight);
  } else {
    std::fprintf(stderr,
                 "oculix: VIDEOSIZE(%u,%u) is beyond the largest frame of %u "
                 "pixels a side and %llu pixels (7680x4320); %ux%u is used "
                 "instead\n",
                 width, height, kMaxFrameSide,
                 static_cast<unsigned long long>(kMaxFramePixels),
                 kDefaultFrameWidth, kDefaultFrameHeight);
  }
  settings_.captureWidth = kDefaultFrameWidth;
  settings_.captureHeight = kDefaultFrameHeight;
  settings_.resolutionRequest =
      ResolutionRequest{kDefaultFrameWidth, kDefaultFrameHeight};
}

void Monitor::RemoveStaleTemporaryFiles() {
  // What our own writers leave when killed between writing and renaming;
  // the web server must not serve it. Only the one running oculix does
  // this, so no writer is at work meanwhile.
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::recursive_directory_iterator entry(names::kPageFolder, error), end;
       !error && entry != end; entry.increment(error)) {
    const fs::path& path = entry->path();
    if (entry->is_regular_file(error) &&
        path.filename().string().ends_with(kStagedSuffix)) {
      IgnoreStatus(platform_.Calls().Remove(path.string()),
                   "the web server never serves a temporary file, and the "
                   "next write of that file starts it anew");
    }
  }
}

namespace {

// The reason a server gave for not serving: its last line, without its
// name.
std::string ServerReason(const ServerStart& outcome) {
  std::string said = outcome.said;
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) {
    said.pop_back();
  }
  std::string last = said.substr(said.rfind('\n') + 1);
  const std::string name = "Porthaven: ";
  if (last.starts_with(name)) last.erase(0, name.size());
  if (!last.empty()) return last;
  if (outcome.kind == ServerStart::Kind::kNoAnswer) {
    return "it has not started serving within " +
           std::to_string(kServerStartBoundMs / 1000) +
           " s; see Porthaven/porthaven.log";
  }
  return "it ended with code " + std::to_string(outcome.exitCode) +
         " without saying why";
}

}  // namespace

void Monitor::StartWebServer() {
  ServerStart outcome;
  const Status started = platform_.StartServer(
      names::kServerProgram, {settings_.serverAddress, settings_.serverPort},
      names::kServerFolder, names::kServerPidPath, kServerStartBoundMs,
      outcome);
  report_.Outcome(
      "server", started,
      std::string("cannot start the web server ") + names::kServerProgram,
      "the page is not served; reinstall oculix into this folder");
  if (!started) return;
  // It ends at once with 0 when the Porthaven of this folder serves that
  // address and port already.
  const bool serving =
      outcome.kind == ServerStart::Kind::kServing ||
      outcome.kind == ServerStart::Kind::kUntold ||
      (outcome.kind == ServerStart::Kind::kEnded && outcome.exitCode == 0);
  std::fflush(stdout);
  if (serving) {
    // Its own warnings (no password on every network) are the operator's.
    std::fputs(outcome.said.c_str(), stderr);
    return;
  }
  // Another program may hold the port: its viewers would see that
  // program's page and believe it ours.
  report_.Once(
      "server",
      "the web server does not serve PORTHAVEN(" + settings_.serverAddress +
          "," + settings_.serverPort +
          ") of oculix.ini, so nobody sees the page: " + ServerReason(outcome));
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
  PrepareClips();
  PrepareLiveView();
  return true;
}

void Monitor::PrepareClips() {
  clips_.reset();
  memory_.reset();
  if (!ClipEncoder::BuiltIn()) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "oculix: this build has no video encoder; the alarm record "
                 "keeps pictures only, without clips\n");
    return;
  }
  try {
    memory_ = std::make_unique<FrameMemory>(
        platform_.Calls(), settings_.captureWidth, settings_.captureHeight);
  } catch (const std::bad_alloc&) {
    report_.Once("clip memory",
                 "no memory for the frames before an alarm; the alarm record "
                 "keeps pictures only, without clips");
    return;
  }
  if (const Status& started = memory_->started(); !started) {
    report_.Once("clip memory",
                 "cannot start the worker that keeps the frames before an "
                 "alarm (" +
                     started.reason() +
                     "); the alarm record keeps pictures only, without clips");
    memory_.reset();
    return;
  }
  clips_ = std::make_unique<AlarmClips>(
      record_.folder(), memory_->recent(), settings_.captureWidth,
      settings_.captureHeight, [this](const Status& outcome) {
        clipReport_.Outcome("clip", outcome, "cannot keep the alarm clip",
                            "the alarm record keeps its picture; free space "
                            "or make Porthaven/public_html/alarms writable");
      });
  clips_->SetCopier([this](const std::string& path, const ClipLimits& limits) {
    return CopyClip(path, limits);
  });
}

bool Monitor::BindModules() {
  if (settings_.silentRun) platform_.DetachConsole();
  if (!LoadModules(platform_, settings_, camera_, motion_)) return false;
  if (motion_.InitMotiscope(static_cast<int32_t>(settings_.captureWidth),
                            static_cast<int32_t>(settings_.captureHeight)) ==
      0) {
    // A module that cannot judge the frames (a mask that hides the whole
    // view) would arm and never alarm.
    report_.Once("motion start", "the motion module refuses to start: " +
                                     MotionRefusal(motion_) +
                                     "; oculix does not arm without it");
    return false;
  }
  return true;
}

void Monitor::RememberFrame() {
  // A frame of no pixels (a refused size) has nothing to remember.
  if (!clips_ || !clips_->available() || state_.frameBuffer.empty()) return;
  const uint32_t now = platform_.TickMs();
  if (!memory_->Due(now)) return;
  // A camera that copies its own video into the clips needs no frames.
  if (CopyClip(std::string(), ClipLimits{})) return;
  if (camera_.Lensmod_GetJpegFrame != nullptr) {
    const int32_t size = camera_.Lensmod_GetJpegFrame(
        memory_->OwnJpegBuffer(),
        static_cast<int32_t>(memory_->ownJpegCapacity()));
    // A JPEG too large for the memory is encoded again from the frame,
    // smaller.
    if (size > 0) {
      memory_->KeepOwnJpeg(now, static_cast<size_t>(size));
      return;
    }
  }
  memory_->KeepPixels(now, state_.frameBuffer.data());
}

bool Monitor::SourceGivesPicture() {
  if (camera_.Lensmod_SourceState == nullptr) return true;
  char reason[512] = {};
  if (camera_.Lensmod_SourceState(reason, sizeof reason) != 0) return true;
  reason[sizeof reason - 1] = '\0';
  state_.sourceReason =
      reason[0] != '\0' ? reason : "the camera module gives no reason";
  return false;
}

void Monitor::CaptureFrame() {
  const auto width = static_cast<int32_t>(settings_.captureWidth);
  const auto height = static_cast<int32_t>(settings_.captureHeight);
  camera_.FastSnap();
  const bool real = SourceGivesPicture();
  bool accepted = true;
  if (real && !state_.pictureReal) {
    // The picture is back after grey frames: the motion model starts again
    // from it, as at start-up, so its return is no intruder. The loss was
    // judged like any change.
    accepted = motion_.InitMotiscope(width, height) != 0;
  }
  state_.pictureReal = real;
  camera_.GetVideoMemory(state_.frameBuffer.data());
  accepted = motion_.Motiscope_PassRawMem(1, width, height,
                                          state_.frameBuffer.data()) != 0 &&
             accepted;
  accepted = motion_.Motiscope_Movement_Detection(1, 0) != 0 && accepted;
  state_.motionRefused = !accepted;
  ShareFrame();
}

bool Monitor::MovementSeen() {
  const uint32_t sum = motion_.Motiscope_Get_Difference_Sum(1);
  state_.lastDifferenceSum = sum;
  return state_.motionRefused || sum > state_.absoluteThreshold;
}

void Monitor::ReleaseModules() {
  oculix::ReleaseModules(platform_, camera_, motion_);
}

void Monitor::ShowStoppedPicture() {
  report_.Outcome("stopped picture",
                  platform_.CopyFileOver("stopped.jpg", names::kSnapshotPath),
                  "cannot show that the monitor stopped",
                  "viewers still see the last picture");
  ShareStoppedPicture();
}

void Monitor::WritePage(bool alarm) {
  const std::pair<bool, bool> shows{alarm, state_.armed};
  if (pagesShow_ == shows) return;
  pagesShow_.reset();
  const Status page =
      WriteLivePage(platform_.Calls(), alarm, settings_.refreshTimeMs);
  report_.Outcome("page", page, "cannot write the live page",
                  alarm ? "viewers do not see the alarm; make "
                          "Porthaven/public_html writable"
                        : "make Porthaven/public_html writable");
  // The live view's page, and its alarm state: one kind, one folder.
  Status live = WriteLiveViewPage(platform_.Calls());
  if (live) live = WriteLiveState(platform_.Calls(), alarm, state_.armed);
  report_.Outcome("live view page", live, "cannot write the live view",
                  alarm ? "live viewers do not see the alarm; make "
                          "Porthaven/public_html writable"
                        : "make Porthaven/public_html writable");
  if (page && live) pagesShow_ = shows;
}

}  // namespace oculix
