// Start-up, its steps, and the three shutdown tails of a run.
#include <cstdio>

#include "generated/version.h"
#include "monitor/control_files.h"
#include "monitor/monitor.h"
#include "platform/platform_names.h"
#include "settings/settings_file.h"

namespace oculix {

int Monitor::Shutdown(Tail tail) {
  ReleaseModules();
  // A refusal showed the stopped picture already, before its message box.
  if (tail != Tail::kCalibrationFailed) ShowStoppedPicture();
  // The alarm ends with the monitor; then "offline".
  if (state_.alarmActive) EndAlarm();
  mqtt_.reset();
  switch (tail) {
    case Tail::kCalibrationFailed:
      return kExitRefusedToArm;
    case Tail::kModulesFailed:
      return kExitCannotStart;
    case Tail::kAfterLoop:
      break;
  }
  return 0;
}

void Monitor::Greet() {
  std::printf("Oculix %s online! \n", kVersion);
  std::puts(">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>");

  if (controlFiles_.Consume(kCloseControlFile)) {
    std::puts("Something went wrong in last run :S");
  }
}

bool Monitor::ClaimInstance() {
  state_.instanceMutex = platform_.ClaimSingleInstance("oculix");
  if (state_.instanceMutex == InstanceClaim::kAlreadyRunning) {
    std::printf("Oculix already running\n");
    return false;
  }
  if (state_.instanceMutex == InstanceClaim::kFailed) {
    report_.Once("instance",
                 "cannot make the marker oculix.lock in this folder, so "
                 "oculixstop cannot find this oculix and a second one here "
                 "is not refused; let the user running oculix write the "
                 "folder and oculix.lock");
  }
  return true;
}

bool Monitor::ReadSettings(SettingsLines& lines) {
  settings_.captureWidth = kDefaultFrameWidth;
  settings_.captureHeight = kDefaultFrameHeight;
  settings_.serverAddress = kDefaultServerAddress;
  settings_.serverPort = kDefaultServerPort;

  // A settings file that is there but cannot be read ends the run before
  // anything starts: the built-in settings put the web server on every
  // network without a password, which the user never chose.
  if (const Status read = ReadSettingsFile("oculix.ini", lines); !read) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "oculix: %s; oculix does not start without its settings: "
                 "make oculix.ini a plain text file of at most 1 MB that "
                 "oculix may read, or remove it\n",
                 read.reason().c_str());
    return false;
  }
  return true;
}

bool Monitor::PrepareFramesAndTell() {
  const bool framesReady = PrepareFrames();
  std::printf("Movement threshold is set @ %u \n\n", state_.absoluteThreshold);

  if (!framesReady) {
    std::puts("Failed to commit enough memory for frame switching , closing ");
    return false;
  }
  return true;
}

bool Monitor::InitVideo() {
  std::printf("InitVideo ");
  if (!BindModules()) {
    std::puts("Failed to init video dlls etc ");
    return false;
  }
  std::puts("ok");
  return true;
}

int Monitor::Run() {
  Greet();
  if (!ClaimInstance()) return 0;
  platform_.WatchStopRequests();

  SettingsLines lines;
  if (!ReadSettings(lines)) return kExitCannotStart;

  RemoveStaleTemporaryFiles();

  ApplySettings(lines, settings_);
  CheckFrameSize();
  sounds_.SetEnabled(settings_.soundEnabled);

  WritePage(false);
  StartWebServer();
  StartMqtt();

  if (!PrepareFramesAndTell()) return kExitCannotStart;
  if (!InitVideo()) return Shutdown(Tail::kModulesFailed);

  sounds_.PlaySoundCue("startstop", false, true);
  platform_.PauseMs(100);

  if (!CalibrateView()) {
    // Stopped during calibration: the monitor was running, so it ends as
    // after the loop and viewers see that it stopped.
    const bool stopped = platform_.StopRequested() || state_.closeRequested;
    return Shutdown(stopped ? Tail::kAfterLoop : Tail::kCalibrationFailed);
  }

  RunMonitoringLoop();
  return Shutdown(Tail::kAfterLoop);
}

}  // namespace oculix
