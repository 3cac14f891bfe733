#include "monitor/monitoring_loop.h"

#include <cstdio>

#include "monitor/control_files.h"
#include "monitor/monitor_state.h"
#include "platform/platform.h"
#include "publish/live_page.h"
#include "publish/snapshot.h"
#include "publish/sound_cues.h"
#include "settings/monitor_settings.h"

namespace oculix {
namespace {

constexpr uint32_t kCyclePauseMs = 50;
constexpr size_t kShortestCommand = 4;

bool HoldOffOpen(uint32_t now) {
  return monitorState.lastAlarmTick == 0 ||
         IntervalPassed(monitorState.lastAlarmTick, kAlarmHoldOffMs, now);
}

}  // namespace

void RespondToAlarm() {
  Platform& platform = CurrentPlatform();
  WriteLivePage(true);
  if (monitorSettings.lockWorkstation) {
    platform.LockWorkstation();
    std::puts("Locked Down Workstation!");
    monitorState.lastAlarmTick = platform.TickMs();
  }
  if (monitorSettings.onLockCommand.size() >= kShortestCommand) {
    std::printf("Running Command %s !\n",
                monitorSettings.onLockCommand.c_str());
    platform.RunCommandLine(monitorSettings.onLockCommand);
  }
  PlaySoundCue("alarm", true, false);
}

void RunMonitoringLoop() {
  Platform& platform = CurrentPlatform();
  uint32_t lastSnapshotTick = 0;
  const auto refreshMs = static_cast<uint32_t>(monitorSettings.refreshTimeMs);

  NewJpegImage();
  std::puts("Starting up server-loop");

  for (;;) {
    CaptureFrame();
    if (MovementSeen() && HoldOffOpen(platform.TickMs())) RespondToAlarm();

    platform.PauseMs(kCyclePauseMs);

    if (IntervalPassed(lastSnapshotTick, refreshMs, platform.TickMs())) {
      lastSnapshotTick = platform.TickMs();
      RefreshSnapshot();
    }

    if (ConsumeControlFile(kStopControlFile)) {
      WriteLivePage(false);
      PlaySoundCue("blip", false, true);
      monitorState.lastAlarmTick = platform.TickMs();
    }
    if (ConsumeControlFile(kCloseControlFile)) {
      PlaySoundCue("startstop", false, true);
      platform.PauseMs(100);
      return;
    }
  }
}

}  // namespace oculix
