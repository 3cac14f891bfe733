#include "monitor/startup.h"

#include <cstdio>
#include <limits>
#include <new>

#include "modules/modules.h"
#include "monitor/calibration.h"
#include "monitor/control_files.h"
#include "monitor/monitor_state.h"
#include "monitor/monitoring_loop.h"
#include "platform/platform.h"
#include "platform/platform_names.h"
#include "publish/live_page.h"
#include "publish/snapshot.h"
#include "publish/sound_cues.h"
#include "settings/monitor_settings.h"
#include "settings/settings_file.h"

namespace oculix {
namespace {

enum class Tail { kAfterLoop, kModulesFailed, kCalibrationFailed };

int Shutdown(Tail tail) {
  if (tail != Tail::kCalibrationFailed) FreeJpegImage();
  ReleaseModules();
  if (tail != Tail::kCalibrationFailed) {
    CurrentPlatform().CopyFileOver("stopped.jpg", names::kSnapshotPath);
  }
  return 0;
}

}  // namespace

void StartWebServer() {
  CurrentPlatform().StartProgram(
      names::kServerProgram,
      {monitorSettings.serverAddress, monitorSettings.serverPort},
      names::kServerFolder);
}

unsigned char* AllocateFrameBuffer(uint32_t width, uint32_t height) {
  const uint64_t bytes = static_cast<uint64_t>(width) * height * 3u;
  if (bytes > std::numeric_limits<uint32_t>::max()) return nullptr;
  return new (std::nothrow) unsigned char[bytes];
}

uint32_t AbsoluteThreshold(uint32_t width, uint32_t height,
                           uint32_t percentage) {
  return (width * percentage * height) / 100u;  // wraps modulo 2^32
}

int RunOculix() {
  Platform& platform = CurrentPlatform();

  std::printf("Oculix %s online! \n", monitorState.versionText);
  std::puts(">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>");

  if (ConsumeControlFile(kCloseControlFile)) {
    std::puts("Something went wrong in last run :S");
  }

  monitorState.instanceMutex = platform.ClaimSingleInstance("oculix");
  if (monitorState.instanceMutex == InstanceClaim::kAlreadyRunning) {
    std::printf("Oculix already running\n");
    return 0;
  }

  monitorSettings.captureWidth = 640;
  monitorSettings.captureHeight = 480;
  monitorSettings.serverAddress = "0.0.0.0";
  monitorSettings.serverPort = "80";

  ReadSettingsFile("oculix.ini");
  ApplySettings();

  WriteLivePage(false);
  StartWebServer();

  monitorState.frameBuffer = AllocateFrameBuffer(monitorSettings.captureWidth,
                                                 monitorSettings.captureHeight);

  monitorSettings.movementThreshold = AbsoluteThreshold(
      monitorSettings.captureWidth, monitorSettings.captureHeight,
      monitorSettings.movementThreshold);
  std::printf("Movement threshold is set @ %u \n\n",
              monitorSettings.movementThreshold);

  if (monitorState.frameBuffer == nullptr) {
    std::puts("Failed to commit enough memory for frame switching , closing ");
    return 1;
  }

  std::printf("InitVideo ");
  if (!LoadModules()) {
    std::puts("Failed to init video dlls etc ");
    return Shutdown(Tail::kModulesFailed);
  }
  motionModule.InitMotiscope(
      static_cast<int32_t>(monitorSettings.captureWidth),
      static_cast<int32_t>(monitorSettings.captureHeight));
  std::puts("ok");

  PlaySoundCue("startstop", false, true);
  platform.PauseMs(100);

  if (!CalibrateView()) return Shutdown(Tail::kCalibrationFailed);

  RunMonitoringLoop();
  return Shutdown(Tail::kAfterLoop);
}

}  // namespace oculix
