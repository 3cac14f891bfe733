// The monitoring loop and the alarm response.
#include <cstdio>

#include "monitor/control_files.h"
#include "monitor/monitor.h"
#include "platform/platform_names.h"
#include "publish/snapshot.h"

namespace oculix {
namespace {

constexpr uint32_t kCyclePauseMs = 50;
// A quick command (a push message, a mail) must not run at every cycle of
// a continuing alarm.
constexpr uint32_t kCommandIntervalMs = 10000;

}  // namespace

bool Monitor::HoldOffOpen(uint32_t now) const {
  return state_.lastAlarmTick == 0 ||
         IntervalPassed(state_.lastAlarmTick, kAlarmHoldOffMs, now);
}

void Monitor::RunAlarmCommand(const Environment& details) {
  // At the start of an alarm, then at most once every 10 s while the
  // movement goes on.
  const uint32_t now = platform_.TickMs();
  if (state_.lastCommandTick &&
      !IntervalPassed(*state_.lastCommandTick, kCommandIntervalMs, now)) {
    return;
  }
  // One copy at a time: a slow command under continuous movement must not
  // pile up copies of itself.
  if (platform_.CommandLineRunning()) {
    report_.Once("command busy",
                 "the on-alarm command is still running from the last alarm; "
                 "it is not started again until it ends");
    return;
  }
  report_.Recovered("command busy");
  state_.lastCommandTick = now;
  const Status started =
      platform_.RunCommandLine(settings_.onLockCommand, details);
  if (started) {
    std::printf("Running Command %s !\n", settings_.onLockCommand.c_str());
  }
  report_.Outcome("command", started, "cannot run the on-alarm command",
                  "check ONLOCKEXECUTE in oculix.ini");
}

void Monitor::RespondToAlarm() {
  WritePage(true);
  if (settings_.lockWorkstation) {
    const Status locked = platform_.LockWorkstation();
    if (locked) std::puts("Locked Down Workstation!");
    report_.Outcome("lock", locked, "cannot lock the workstation",
                    "remove LOCK from oculix.ini where no session can be "
                    "locked");
    state_.lastAlarmTick = platform_.TickMs();
  }
  const Environment details = RecordAlarm();
  if (settings_.onLockCommand.size() >= kShortestCommand) {
    RunAlarmCommand(details);
  }
  // Over MQTT right after the command: the owner's phone is as urgent.
  const bool began = !state_.alarmActive;
  TellAlarmBegan(details);
  // The command is the alarm's fastest answer: the picture's frame is
  // copied only once it runs.
  KeepAlarmFrame();
  if (began) PublishPicture();
  sounds_.PlaySoundCue("alarm", true, false);
}

void Monitor::RunMonitoringLoop() {
  uint32_t lastSnapshotTick = 0;
  const auto refreshMs = static_cast<uint32_t>(settings_.refreshTimeMs);

  const Snapshot snapshot(platform_.Calls(), names::kSnapshotPath,
                          settings_.captureWidth, settings_.captureHeight);
  snapshot.Announce();
  std::puts("Starting up server-loop");

  for (;;) {
    CaptureFrame();
    report_.Outcome("motion",
                    state_.motionRefused
                        ? Status::Failure(MotionRefusal(motion_))
                        : Status::Ok(),
                    "the motion module refuses the frames",
                    "oculix raises the alarm, as it cannot see movement");
    RememberFrame();
    // Disarmed, the view is still judged (the model keeps learning it), but
    // nothing answers.
    if (MovementSeen() && state_.armed) {
      if (HoldOffOpen(platform_.TickMs())) {
        RespondToAlarm();
      } else {
        // The alarm and its clip go on.
        if (state_.alarmActive) state_.lastMovementTick = platform_.TickMs();
        if (clips_) clips_->MovementSeen(platform_.TickMs());
      }
    }
    NoteAlarmEnd();

    platform_.PauseMs(kCyclePauseMs);

    if (IntervalPassed(lastSnapshotTick, refreshMs, platform_.TickMs())) {
      lastSnapshotTick = platform_.TickMs();
      report_.Outcome("snapshot", snapshot.Refresh(state_.frameBuffer.data()),
                      "cannot write the snapshot",
                      "viewers see an old picture; make "
                      "Porthaven/public_html writable");
      PublishPicture();
    }

    if (controlFiles_.Consume(kStopControlFile)) ClearAlarm();
    ObeyRemoteCommands();
    // A stop request (Ctrl+C, a service manager) ends the run as the close
    // file does.
    if (controlFiles_.Consume(kCloseControlFile) || platform_.StopRequested()) {
      sounds_.PlaySoundCue("startstop", false, true);
      platform_.PauseMs(100);
      return;
    }
  }
}

}  // namespace oculix
