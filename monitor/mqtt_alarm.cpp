// The alarm over MQTT: the broker's set-up from the settings, arming and
// disarming, the user's "clear", and the alarm's begin and end.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "generated/version.h"
#include "monitor/monitor.h"
#include "platform/platform_names.h"
#include "publish/alarm_time.h"
#include "publish/mqtt/mqtt_login.h"
#include "publish/staged_file.h"

namespace oculix {
namespace {

// The broker's certificate authority, when the broker has one of its own.
constexpr const char* kMqttCaFile = "mqtt-ca.crt";
constexpr uint16_t kMqttTlsPort = 8883;

// Flushes standard output first, so the line lands after the console text printed before it.
// StartMqtt also hands this function to the link for its own messages.
void Tell(const std::string& line) {
  std::fflush(stdout);
  std::fprintf(stderr, "oculix: %s\n", line.c_str());
}

// The live page's address as a viewer elsewhere would type it.
std::string PageUrl(const MonitorSettings& settings,
                    const std::string& computer) {
  std::string host = settings.serverAddress;
  // Wildcard addresses say where the server listens and lead a viewer nowhere, so the computer's
  // name replaces them. With no name either, the URL stays empty.
  if (host.empty() || host == "0.0.0.0" || host == "::") host = computer;
  if (host.empty()) return {};
  // A colon marks an IPv6 address, which needs brackets to keep it apart from the port: "fe80::1"
  // becomes "[fe80::1]".
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  std::error_code error;
  // The certificate's presence picks the scheme; a failed check counts as absent and gives http.
  const bool https = std::filesystem::exists(
      std::string(names::kServerFolder) + "/porthaven.pem", error);
  return std::string(https ? "https://" : "http://") + host + ":" +
         settings.serverPort + "/";
}

// "alarms/20261217-031502-123.jpg" for a file of the record, the name a
// viewer finds it under in the page folder.
std::string PageName(const std::string& path) {
  // An alarm without a file keeps an empty name instead of a bare "alarms/".
  if (path.empty()) return {};
  return "alarms/" + std::filesystem::path(path).filename().string();
}

// Returns the first match; a missing name gives an empty string, so callers need no check of their
// own.
std::string Detail(const Environment& details, const std::string& name) {
  for (const auto& [key, value] : details) {
    if (key == name) return value;
  }
  return {};
}

// The marker that keeps oculix disarmed across a restart.
Status WriteDisarmedFile(SystemCalls& calls, const std::string& text) {
  StagedFile file(calls, kDisarmedFile, "wb");
  if (file.stream() == nullptr) return file.Failure();
  file.Write(text.data(), text.size());
  if (!file.Commit()) return file.Failure();
  return Status::Ok();
}

std::string Now() {
  return DescribeMoment(std::chrono::system_clock::now()).iso;
}

}  // namespace

// Each early return comes before state_.armed is assigned, so a marker from the last run disarms
// oculix only once the login has been read.
void Monitor::StartMqtt() {
  std::error_code error;
  const bool disarmedBefore = std::filesystem::exists(kDisarmedFile, error);
  if (settings_.mqttHost.empty()) {
    if (disarmedBefore) {
      // Nothing could arm it again: a disarm needs its way back.
      const Status removed = platform_.Calls().Remove(kDisarmedFile);
      Tell(std::string(kDisarmedFile) +
           " is ignored without an MQTT line in oculix.ini: oculix arms" +
           (removed ? std::string()
                    : " (it cannot be removed: " + removed.reason() + ")"));
    }
    return;
  }
  if (!MqttLink::BuiltIn()) {
    Tell(
        "this build has no MQTT client; the MQTT line of oculix.ini is "
        "ignored and the alarm goes on without it");
    return;
  }
  MqttLogin login;
  if (const Status read = ReadMqttLogin(kMqttSecretFile, login); !read) {
    Tell("MQTT stays off: " + read.reason() + "; the alarm itself goes on");
    return;
  }
  MqttOptions options;
  options.host = settings_.mqttHost;
  options.port = settings_.mqttPort;
  options.user = login.user;
  options.password = login.password;
  if (std::filesystem::exists(kMqttCaFile, error)) {
    options.caFile = std::filesystem::absolute(kMqttCaFile, error).string();
  }
  // Either sign is enough: port 1883 with a CA file uses TLS, and so does port 8883 without one;
  // port 1883 alone stays plain.
  options.tls = options.port == kMqttTlsPort || !options.caFile.empty();
  const std::string computer = platform_.ComputerName();
  options.device =
      DeviceOfFolder(std::filesystem::current_path(error).string(), computer,
                     kVersion, PageUrl(settings_, computer));

  // Must precede the link's start, which is given this state as its first.
  state_.armed = !disarmedBefore;
  if (disarmedBefore) {
    Tell("disarmed, as it was when oculix last ran (" +
         std::string(kDisarmedFile) +
         "): it watches but raises no alarm until armed again over MQTT");
  }
  Status failure = Status::Ok();
  mqtt_ =
      MqttLink::Start(options, state_.armed, Tell, platform_.Calls(), failure);
  if (!mqtt_) {
    Tell("MQTT stays off: cannot start its worker (" + failure.reason() +
         "); the alarm itself goes on");
  }
}

void Monitor::SetArmed(bool armed) {
  // A repeated command leaves the page, the marker file and a running alarm alone.
  if (armed == state_.armed) {
    if (mqtt_) mqtt_->SetArmed(armed);  // the switch shows the truth again
    return;
  }
  state_.armed = armed;
  // The live view's state says it; a disarm also ends a red page.
  WritePage(false);
  if (armed) {
    // Left behind, it would disarm oculix again at its next start.
    if (const Status removed = platform_.Calls().Remove(kDisarmedFile);
        !removed) {
      Tell(std::string("cannot remove ") + kDisarmedFile + " (" +
           removed.reason() +
           "), so a restart would leave oculix disarmed: remove it by hand");
    }
    Tell("armed over MQTT");
  } else {
    if (const Status written = WriteDisarmedFile(
            platform_.Calls(), "disarmed over MQTT at " + Now() + "\n");
        !written) {
      Tell(written.reason() + ", so a restart arms oculix again");
    }
    Tell(
        "disarmed over MQTT: oculix watches but raises no alarm until "
        "armed again");
    // Ended here at once, rather than when NoteAlarmEnd finds the movement long enough ago.
    if (state_.alarmActive) EndAlarm();
  }
  if (mqtt_) mqtt_->SetArmed(armed);
}

// Serves both the stop file and the remote clear. The hold-off starts even when no alarm is under
// way: cleared at tick 1000000, the next response waits until the tick is past 1120000.
void Monitor::ClearAlarm() {
  WritePage(false);
  sounds_.PlaySoundCue("blip", false, true);
  state_.lastAlarmTick = platform_.TickMs();
  if (state_.alarmActive) EndAlarm();
}

void Monitor::ObeyRemoteCommands() {
  if (!mqtt_) return;
  const MqttCommands commands = mqtt_->TakeCommands();
  // Arming goes first: if a disarm and a clear arrive together, the disarm ends the alarm and
  // ClearAlarm finds none left to end, so the end is told once.
  if (commands.arm) SetArmed(*commands.arm);
  if (commands.clear) ClearAlarm();
}

// RespondToAlarm calls this at each response, so a continuing alarm only renews its movement tick;
// the picture and clip stay those of its first response.
void Monitor::TellAlarmBegan(const Environment& details) {
  state_.lastMovementTick = platform_.TickMs();
  if (state_.alarmActive) return;
  state_.alarmActive = true;
  state_.alarmPicture = PageName(Detail(details, "OCULIX_ALARM_PICTURE"));
  state_.alarmClip = PageName(Detail(details, "OCULIX_ALARM_CLIP"));
  // The state above is kept without a link too, because NoteAlarmEnd and the monitoring loop
  // depend on it.
  if (!mqtt_) return;
  mqtt_->AlarmBegan({true, Detail(details, "OCULIX_ALARM_TIME"),
                     state_.alarmPicture, state_.alarmClip,
                     Detail(details, "OCULIX_CHANGED_PERCENT")});
}

// Callers check alarmActive first, so each alarm ends once. The message repeats the names stored
// at the beginning and leaves the changed percentage empty.
void Monitor::EndAlarm() {
  state_.alarmActive = false;
  if (!mqtt_) return;
  mqtt_->AlarmEnded({false, Now(), state_.alarmPicture, state_.alarmClip, {}});
}

// The loop calls this after judging the frame, so movement in the same cycle has already renewed
// the tick and keeps the alarm going.
void Monitor::NoteAlarmEnd() {
  if (state_.alarmActive &&
      IntervalPassed(state_.lastMovementTick, kAlarmEndsAfterMs,
                     platform_.TickMs())) {
    EndAlarm();
  }
}

// Runs at the start of an alarm and after each snapshot refresh; a frame that is not complete is
// skipped.
void Monitor::PublishPicture() {
  if (mqtt_ && FrameComplete()) {
    mqtt_->Picture(state_.frameBuffer.data(), settings_.captureWidth,
                   settings_.captureHeight);
  }
}

}  // namespace oculix
