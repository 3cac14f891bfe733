// Monitor: one run of oculix. Start-up, calibration of a calm view, the
// monitoring loop with its alarm response, and shutdown.
//
// A Monitor owns everything a run keeps: the settings and state records,
// the frame buffer, the bound modules and the snapshot; it reaches the
// operating system only through the Platform it was given, which must
// outlive it. Used on one thread; not copyable.
#pragma once

#include <cstdint>
#include <string>

#include "modules/modules.h"
#include "monitor/monitor_state.h"
#include "monitor/operator_report.h"
#include "monitor/sound_cues.h"
#include "platform/platform.h"
#include "publish/alarm_record.h"
#include "publish/snapshot.h"
#include "settings/monitor_settings.h"

namespace oculix {

inline constexpr uint32_t kAlarmHoldOffMs = 120000;

class Monitor final {
 public:
  explicit Monitor(Platform& platform);
  // Releases modules still bound (a test that stopped half-way).
  ~Monitor();
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // Runs oculix once, from the banner to the end of shutdown, and returns
  // its exit code.
  int Run();

  // The steps of a run, in their order; Run calls them, tests call them
  // one by one.

  // Removes the temporary files our writers may have left in the page
  // folder when a run was killed.
  void RemoveStaleTemporaryFiles();
  // Puts a frame size beyond the limits back to 640x480, with a warning.
  void CheckFrameSize();
  // Starts "Porthaven/Porthaven ADDRESS PORT" in its own folder.
  void StartWebServer();
  // Allocates the frame buffer of the settings' size and derives the
  // absolute threshold; false when the buffer cannot be had.
  bool PrepareFrames();
  // Detaches the console for a silent run, binds the modules and initialises
  // the motion module; false when a module was refused.
  bool BindModules();
  // FastSnap, GetVideoMemory, then the frame to the motion module.
  void CaptureFrame();
  // True when the difference sum is strictly greater than the threshold.
  bool MovementSeen();
  // True when armed, false when the view showed movement in more than 30 of
  // 50 judged frames (the user has then been told in a message box), or a
  // stop was requested meanwhile.
  bool CalibrateView();
  // Capture, judge, answer movement, publish and obey the control files,
  // cycle after cycle, until the close file or a stop request ends it.
  void RunMonitoringLoop();
  // The page red, the lock, the user's command, the alarm sound.
  void RespondToAlarm();
  // Calls the modules' release operations and frees them.
  void ReleaseModules();

  MonitorSettings& settings() { return settings_; }
  MonitorState& state() { return state_; }
  SnapshotImage& snapshot() { return snapshot_; }
  CameraModule& camera() { return camera_; }
  MotionModule& motion() { return motion_; }
  SoundCues& sounds() { return sounds_; }
  AlarmRecord& record() { return record_; }

 private:
  enum class Tail { kAfterLoop, kModulesFailed, kCalibrationFailed };
  int Shutdown(Tail tail);
  bool HoldOffOpen(uint32_t now) const;
  // Keeps the alarm's picture in the record and returns what the on-alarm
  // command is told of the alarm.
  Environment RecordAlarm();
  void RunAlarmCommand(const Environment& details);
  void WritePage(bool alarm);

  Platform& platform_;
  MonitorSettings settings_;
  MonitorState state_;
  SnapshotImage snapshot_;
  CameraModule camera_;
  MotionModule motion_;
  SoundCues sounds_;
  OperatorReport report_;
  // The record's failures, said from its worker thread; declared before the
  // record, which ends its worker first.
  OperatorReport recordReport_;
  AlarmRecord record_;
};

// The absolute threshold of `percentage` on a width x height frame:
// (width * percentage * height) / 100, at most 2^32 - 1.
uint32_t AbsoluteThreshold(uint32_t width, uint32_t height,
                           uint32_t percentage);

}  // namespace oculix
