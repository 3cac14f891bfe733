// Monitor: one run of oculix. Start-up, calibration of a calm view, the
// monitoring loop with its alarm response, and shutdown.
//
// A Monitor owns everything a run keeps: the settings and state records,
// the frame buffer and the bound modules; it reaches the operating system
// only through the Platform it was given, which must outlive it. Used on
// one thread; not copyable.
//
// Where Monitor's methods live, in monitor/ (AbsoluteThreshold, below the
// class, in frame_size.cpp):
//   Monitor, ~Monitor          monitor.cpp
//   Run                        startup.cpp
//   Greet                      startup.cpp
//   ClaimInstance              startup.cpp
//   ReadSettings               startup.cpp
//   PrepareFramesAndTell       startup.cpp
//   InitVideo                  startup.cpp
//   Shutdown                   startup.cpp
//   RemoveStaleTemporaryFiles  stale_files.cpp
//   CheckFrameSize             frame_size.cpp
//   StartWebServer             web_server.cpp
//   PrepareFrames              frame_setup.cpp
//   PrepareClips               frame_setup.cpp
//   BindModules                capture.cpp
//   CaptureFrame               capture.cpp
//   SourceGivesPicture         capture.cpp
//   MovementSeen               capture.cpp
//   ReleaseModules             capture.cpp
//   RememberFrame              remember_frame.cpp
//   CopyClip                   copied_clips.cpp
//   PrepareLiveView            live_view.cpp
//   ShareFrame                 live_view.cpp
//   ShareStoppedPicture        live_view.cpp
//   ShowStoppedPicture         pages.cpp
//   WritePage                  pages.cpp
//   CalibrateView              calibration.cpp
//   JudgeView                  calibration.cpp
//   WaitForPicture             calibration.cpp
//   RunMonitoringLoop          monitoring_loop.cpp
//   RespondToAlarm             monitoring_loop.cpp
//   HoldOffOpen                monitoring_loop.cpp
//   RunAlarmCommand            monitoring_loop.cpp
//   RecordAlarm                alarm_details.cpp
//   KeepAlarmFrame             alarm_details.cpp
//   FrameComplete              alarm_details.cpp
//   StartMqtt                  mqtt_alarm.cpp
//   ObeyRemoteCommands         mqtt_alarm.cpp
//   NoteAlarmEnd               mqtt_alarm.cpp
//   SetArmed                   mqtt_alarm.cpp
//   ClearAlarm                 mqtt_alarm.cpp
//   PublishPicture             mqtt_alarm.cpp
//   TellAlarmBegan             mqtt_alarm.cpp
//   EndAlarm                   mqtt_alarm.cpp
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "modules/modules.h"
#include "monitor/control_files.h"
#include "monitor/monitor_state.h"
#include "monitor/operator_report.h"
#include "monitor/sound_cues.h"
#include "platform/platform.h"
#include "publish/alarm_clips.h"
#include "publish/alarm_record.h"
#include "publish/frame_memory.h"
#include "publish/live_share.h"
#include "publish/mqtt/mqtt_link.h"
#include "settings/monitor_settings.h"
#include "settings/settings_file.h"

namespace oculix {

inline constexpr uint32_t kAlarmHoldOffMs = 120000;
// The exit code after a refusal to arm: not 0, which a stop ends with, so
// that a service manager starts oculix again (a cat crossing the view at
// boot must not leave the house unguarded).
inline constexpr int kExitRefusedToArm = 3;
// The exit code when oculix cannot start (its settings cannot be read, no
// memory for frames, a module that cannot be loaded): not 0 either, so that
// a service manager tries again.
inline constexpr int kExitCannotStart = 1;
// How long the web server may take to serve: replacing the Porthaven of an
// earlier start may take it 5 s.
inline constexpr uint32_t kServerStartBoundMs = 10000;
// An alarm ends this long after its last movement, as its clip does.
inline constexpr uint32_t kAlarmEndsAfterMs = 10000;
// Made while oculix is disarmed, so that a disarm outlives a restart.
inline constexpr const char* kDisarmedFile = "oculix.disarmed";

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
  // Puts a frame size beyond the limits, or too small to see a person in,
  // back to 640x480, with a warning.
  void CheckFrameSize();
  // Starts "Porthaven/Porthaven ADDRESS PORT" in its own folder, and says
  // on standard error when it does not serve that address and port.
  void StartWebServer();
  // Allocates the frame buffer of the settings' size, the short memory of
  // recent frames and the clip writer, and derives the absolute threshold;
  // false when the buffer cannot be had.
  bool PrepareFrames();
  // Detaches the console for a silent run, binds the modules and initialises
  // the motion module; false when a module was refused, or the motion
  // module refused to start (said with its reason).
  bool BindModules();
  // FastSnap, GetVideoMemory, then the frame to the motion module. Notes
  // whether the frame is a real picture, and whether the motion module
  // refused it; when the picture returns after the camera module's grey
  // frames, starts the motion model again first.
  void CaptureFrame();
  // The frame into the short memory that alarm clips start from, when one
  // is due: the camera's own JPEG, or the frame for the memory to encode.
  void RememberFrame();
  // Asks the camera module to copy the clip at `path` from the camera's
  // own video (or extend that copy); with an empty `path`, whether it
  // would now. False for a module without copied clips.
  bool CopyClip(const std::string& path, const ClipLimits& limits);
  // The frame into the live view while anyone watches it: the camera's own
  // JPEG, or the frame for the live view to encode.
  void ShareFrame();
  // True when the difference sum is strictly greater than the threshold, or
  // the motion module refused the frame: what it cannot judge may hide a
  // person.
  bool MovementSeen();
  // Waits for the camera's first real picture, then calibrates on real
  // pictures only (again from the start when the picture is lost). True
  // when armed; false when the view showed movement in more than 30 of 50
  // judged frames (the stopped picture is then shown and the user told in a
  // message box), or a stop was requested meanwhile (a stop request, or the
  // close file while waiting or at the refusal).
  bool CalibrateView();
  // Capture, judge, answer movement, publish and obey the control files,
  // cycle after cycle, until the close file or a stop request ends it.
  void RunMonitoringLoop();
  // The page red, the lock, the user's command (at the start of an alarm,
  // then at most once every 10 s, one copy at a time), the alarm sound.
  void RespondToAlarm();
  // Calls the modules' release operations and frees them.
  void ReleaseModules();

  // The alarm over MQTT (mqtt_alarm.cpp). StartMqtt connects in the
  // background when the settings name a broker, and takes up a disarm that
  // outlived the last run.
  void StartMqtt();
  // Each cycle: the user's commands over MQTT (arm, disarm, clear), and the
  // end of an alarm once its movement has stopped.
  void ObeyRemoteCommands();
  void NoteAlarmEnd();
  // Arms or disarms; a disarm ends an alarm under way.
  void SetArmed(bool armed);
  // The page white, the "blip" and the hold-off, as the stop file asks.
  void ClearAlarm();
  // The camera's view for MQTT, at the snapshot's pace.
  void PublishPicture();

  MonitorSettings& settings() { return settings_; }
  MonitorState& state() { return state_; }
  CameraModule& camera() { return camera_; }
  MotionModule& motion() { return motion_; }
  SoundCues& sounds() { return sounds_; }
  AlarmRecord& record() { return record_; }
  ControlFiles& controlFiles() { return controlFiles_; }
  // Null until PrepareFrames, and in a build without a video encoder.
  FrameMemory* memory() { return memory_.get(); }
  AlarmClips* clips() { return clips_.get(); }
  MqttLink* mqtt() { return mqtt_.get(); }
  // Null until PrepareFrames, or when the live view's slot cannot be had.
  LiveShare* live() { return live_.get(); }

 private:
  // Run's own steps (startup.cpp), each saying on the console how it went.
  // The banner, and a word on a last run that ended badly.
  void Greet();
  // False (said) when another oculix runs in this folder; a marker that
  // cannot be made is told, and the run goes on.
  bool ClaimInstance();
  // The built-in settings, then oculix.ini's lines into `lines`; false
  // (said on standard error) when the file is there but cannot be read.
  bool ReadSettings(SettingsLines& lines);
  // PrepareFrames, then the threshold; false when the frames cannot be had.
  bool PrepareFramesAndTell();
  // BindModules, between "InitVideo " and its outcome.
  bool InitVideo();
  enum class Tail { kAfterLoop, kModulesFailed, kCalibrationFailed };
  int Shutdown(Tail tail);
  bool HoldOffOpen(uint32_t now) const;
  void PrepareClips();
  // The live view's page and slot (monitor/live_view.cpp).
  void PrepareLiveView();
  void ShareStoppedPicture();
  // False when the camera module says the frame of the last FastSnap is
  // its grey stand-in (with its reason in the state).
  bool SourceGivesPicture();
  // After a frame that was no real picture: captures until one is; when
  // `tell`, says why it waits once that takes long. False when a stop came
  // meanwhile.
  bool WaitForPicture(bool tell);
  enum class Judgement {
    kArmed,
    kRefused,
    kNoPicture,
    kPictureLost,
    kStopped,
    kMotionRefused
  };
  // The warm-up and the 50 judged frames; kNoPicture when the first frame
  // is no real picture (nothing said yet), kPictureLost for a later one.
  Judgement JudgeView();
  void ShowStoppedPicture();
  // Names the alarm's picture in the record and returns what the on-alarm
  // command is told of the alarm; KeepAlarmFrame then hands the record the
  // frame to write.
  Environment RecordAlarm();
  void KeepAlarmFrame();
  // The frame buffer holds a whole frame of the capture size.
  bool FrameComplete() const;
  void RunAlarmCommand(const Environment& details);
  // The alarm's begin and end over MQTT (when configured).
  void TellAlarmBegan(const Environment& details);
  void EndAlarm();
  void WritePage(bool alarm);

  Platform& platform_;
  MonitorSettings settings_;
  MonitorState state_;
  // The alarm and armed states that the pages show, once all were written:
  // they are written again only when these change, not at every cycle of
  // an alarm that goes on.
  std::optional<std::pair<bool, bool>> pagesShow_;
  CameraModule camera_;
  MotionModule motion_;
  SoundCues sounds_;
  OperatorReport report_;
  ControlFiles controlFiles_{report_, platform_.Calls()};
  // The record's failures, said from its worker thread; declared before the
  // record, which ends its worker first.
  OperatorReport recordReport_;
  // The clip writer's failures, said from its worker thread.
  OperatorReport clipReport_;
  AlarmRecord record_;
  // Destroyed before the record, whose folder they write into: the clip
  // writer first, as it reads the memory.
  std::unique_ptr<FrameMemory> memory_;
  std::unique_ptr<AlarmClips> clips_;
  std::unique_ptr<LiveShare> live_;
  // Null without MQTT; ends (saying "offline") before the rest goes.
  std::unique_ptr<MqttLink> mqtt_;
};

// The absolute threshold of `percentage` on a width x height frame:
// (width * percentage * height) / 100, at most 2^32 - 1.
uint32_t AbsoluteThreshold(uint32_t width, uint32_t height,
                           uint32_t percentage);

}  // namespace oculix
