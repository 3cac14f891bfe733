// The alarm over MQTT, end to end: the real oculix (on the fake modules,
// whose difference sums the test sets) against a real mosquitto broker, and
// a client that follows Home Assistant's discovery as Home Assistant does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "tests/support/installation.h"
#include "tests/support/mqtt_broker.h"
#include "tests/support/test_folder.h"
#include "tests/support/waiting.h"

namespace oculix {
namespace {

using Json = nlohmann::json;
using testing::BackgroundProgram;
using ::testing::HasSubstr;
using testing::MqttBroker;
using testing::MqttMessage;
using testing::MqttWatcher;
using testing::TestFolder;

constexpr const char* kMovement = "100000";
constexpr const char* kCalm = "0";

// What Home Assistant learns from the discovery configs of one device.
struct Discovered {
  std::string deviceId;
  std::string availability;
  std::string motion;      // binary_sensor state_topic
  std::string picture;     // camera topic
  std::string armedState;  // switch
  std::string armedCommand;
  std::string clearCommand;  // button
  size_t entities = 0;
};

// Follows the retained configs under homeassistant/ for the device whose
// name is `deviceName`, as Home Assistant does at its start.
std::optional<Discovered> Discover(const MqttWatcher& watcher,
                                   const std::string& deviceName) {
  Discovered found;
  const bool complete = testing::WaitUntil([&] {
    found = {};
    std::set<std::string> configs;
    for (const MqttMessage& message : watcher.Messages()) {
      if (!message.topic.starts_with("homeassistant/") ||
          !message.topic.ends_with("/config")) {
        continue;
      }
      const Json config = Json::parse(message.payload);
      if (config.at("device").at("name") != deviceName) continue;
      const std::string component =
          message.topic.substr(14, message.topic.find('/', 14) - 14);
      found.deviceId = config.at("device").at("identifiers").at(0);
      found.availability = config.at("availability_topic");
      if (component == "binary_sensor") {
        EXPECT_EQ(config.at("device_class"), "motion");
        found.motion = config.at("state_topic");
      } else if (component == "camera") {
        found.picture = config.at("topic");
      } else if (component == "switch") {
        found.armedState = config.at("state_topic");
        found.armedCommand = config.at("command_topic");
      } else if (component == "button") {
        found.clearCommand = config.at("command_topic");
      }
      configs.insert(message.topic);
      found.entities = configs.size();
    }
    return found.entities >= 4;
  });
  if (!complete) return std::nullopt;
  return found;
}

class MqttEndToEnd : public ::testing::Test {
 protected:
  // An installation in `folder` whose oculix publishes to `broker` (port
  // `port`, or the broker's), with the broker's login in mqtt.secret.
  void Install(TestFolder& folder, const MqttBroker& broker,
               const std::string& login = "oculix:broker-pw", int port = 0,
               const std::string& host = "127.0.0.1") {
    testing::MakeInstallation(folder, "good");
    folder.Write("sums", kCalm);
    folder.Write("oculix.ini",
                 "ONLOCKEXECUTE(touch command-ran)\nMQTT(" + host + "," +
                     std::to_string(port != 0 ? port : broker.port()) + ")\n");
    if (!login.empty()) {
      folder.Write("mqtt.secret", login + "\n");
      chmod((folder.path() + "/mqtt.secret").c_str(), 0600);
    }
  }

  std::unique_ptr<BackgroundProgram> Start(const TestFolder& folder) {
    auto environment = testing::InstallationEnvironment(folder);
    environment.push_back("FAKE_SUMS_FILE=" + folder.path() + "/sums");
    auto oculix = std::make_unique<BackgroundProgram>(
        std::vector<std::string>{folder.path() + "/oculix"}, folder.path(),
        environment);
    EXPECT_TRUE(oculix->WaitForOutput("Starting up server-loop\n"))
        << oculix->Output() << oculix->Errors();
    return oculix;
  }

  static void Stop(const TestFolder& folder, BackgroundProgram& oculix) {
    folder.Write("closeoculixfile", "");
    EXPECT_EQ(oculix.Wait(), 0) << oculix.Errors();
  }

  // The folder's name: the device's name in Home Assistant.
  static std::string NameOf(const TestFolder& folder) {
    return std::filesystem::path(folder.path()).filename().string();
  }

  // Frames the fake motion module judged so far.
  static size_t Judged(const TestFolder& folder) {
    return testing::CountOf(folder.Read("module-calls.log"),
                            "Motiscope_Get_Difference_Sum");
  }

  static std::function<bool(const MqttMessage&)> EventOfType(
      const std::string& type) {
    return [type](const MqttMessage& m) {
      return Json::parse(m.payload).at("type") == type;
    };
  }

  static std::string EventsOf(const Discovered& device) {
    // "oculix/<node>/availability" -> "oculix/<node>/events"
    return device.availability.substr(0, device.availability.rfind('/')) +
           "/events";
  }
};

// The whole road of an alarm to the owner's phone: discovery, online, the
// picture, motion ON with its event, OFF once the movement has stopped, and
// the configs again when Home Assistant restarts.
TEST_F(MqttEndToEnd, HomeAssistantDiscoversTheCameraAndFollowsAnAlarm) {
  MqttBroker broker;
  TestFolder folder;
  Install(folder, broker);
  auto oculix = Start(folder);
  MqttWatcher home(broker.port(), "oculix", "broker-pw");

  const auto device = Discover(home, NameOf(folder));
  ASSERT_TRUE(device) << oculix->Errors();
  EXPECT_EQ(device->entities, 4u);
  EXPECT_TRUE(home.WaitForPayload(device->availability, "online"));
  EXPECT_TRUE(home.WaitForPayload(device->armedState, "ON"));
  EXPECT_TRUE(home.WaitForPayload(device->motion, "OFF"));
  const auto picture = home.WaitFor(device->picture);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(picture->payload.starts_with("\xFF\xD8\xFF"));  // a JPEG

  const size_t before = home.Count();
  folder.Write("sums", kMovement);
  const auto on = home.WaitForPayload(device->motion, "ON", before);
  ASSERT_TRUE(on) << oculix->Errors();
  const auto began =
      home.WaitFor(EventsOf(*device), EventOfType("begin"), before);
  ASSERT_TRUE(began);
  const Json event = Json::parse(began->payload);
  EXPECT_EQ(event.at("camera"), NameOf(folder));
  EXPECT_THAT(
      event.at("picture").get<std::string>(),
      ::testing::MatchesRegex("alarms/[0-9]{8}-[0-9]{6}-[0-9]{3}\\.jpg"));
  EXPECT_FALSE(event.at("time").get<std::string>().empty());
  EXPECT_TRUE(testing::WaitUntil([&] { return folder.Exists("command-ran"); }));

  // The alarm ends 10 s after the last movement.
  folder.Write("sums", kCalm);
  const size_t calm = home.Count();
  EXPECT_TRUE(home.WaitForPayload(device->motion, "OFF", calm));
  const auto ended = home.WaitFor(EventsOf(*device), EventOfType("end"), calm);
  ASSERT_TRUE(ended);
  EXPECT_EQ(Json::parse(ended->payload).at("picture"), event.at("picture"));
  EXPECT_GE(ended->arrived - on->arrived, std::chrono::seconds(9));

  // Home Assistant restarts: the configs come again, live (not retained).
  const size_t restart = home.Count();
  home.Publish("homeassistant/status", "online");
  const auto again = home.WaitFor(
      "homeassistant/binary_sensor/" + device->deviceId.substr(7) +
          "/motion/config",
      [](const MqttMessage& m) { return !m.retained; }, restart);
  EXPECT_TRUE(again);

  // A clean stop says offline.
  const size_t stop = home.Count();
  Stop(folder, *oculix);
  EXPECT_TRUE(home.WaitForPayload(device->availability, "offline", stop));
  EXPECT_THAT(oculix->Errors(), ::testing::Not(HasSubstr("MQTT")));
}

// Disarmed from the phone: watched but no alarm (no command, no red page,
// motion stays OFF); the disarm outlives a restart; armed again without a
// restart, the next movement alarms; the clear button ends the alarm as
// the stop file does.
TEST_F(MqttEndToEnd, ThePhoneDisarmsArmsAndClears) {
  MqttBroker broker;
  TestFolder folder;
  Install(folder, broker);
  auto oculix = Start(folder);
  MqttWatcher home(broker.port(), "oculix", "broker-pw");
  const auto device = Discover(home, NameOf(folder));
  ASSERT_TRUE(device);
  ASSERT_TRUE(home.WaitForPayload(device->armedState, "ON"));

  size_t mark = home.Count();
  home.Publish(device->armedCommand, "OFF");
  ASSERT_TRUE(home.WaitForPayload(device->armedState, "OFF", mark));
  EXPECT_TRUE(folder.Exists("oculix.disarmed"));
  // The live view says so.
  EXPECT_TRUE(testing::WaitUntil([&] {
    return folder.Read("Porthaven/public_html/state.json")
               .find("\"armed\":false") != std::string::npos;
  }));

  folder.Write("sums", kMovement);
  const size_t judged = Judged(folder);
  ASSERT_TRUE(testing::WaitUntil([&] { return Judged(folder) > judged + 20; }));
  EXPECT_FALSE(folder.Exists("command-ran"));
  EXPECT_THAT(folder.Read("Porthaven/public_html/index.html"),
              HasSubstr("bgcolor=\"#FFFFFF\""));
  EXPECT_EQ(home.Last(device->motion), "OFF");

  // A restart (a power cut) keeps the owner's choice.
  folder.Write("sums", kCalm);
  Stop(folder, *oculix);
  mark = home.Count();
  oculix = Start(folder);
  EXPECT_TRUE(home.WaitForPayload(device->availability, "online", mark));
  EXPECT_TRUE(home.WaitForPayload(device->armedState, "OFF", mark));
  EXPECT_THAT(oculix->Errors(), HasSubstr("disarmed"));

  mark = home.Count();
  home.Publish(device->armedCommand, "ON");
  EXPECT_TRUE(home.WaitForPayload(device->armedState, "ON", mark));
  folder.Write("sums", kMovement);
  EXPECT_TRUE(home.WaitForPayload(device->motion, "ON", mark));
  EXPECT_TRUE(testing::WaitUntil([&] { return folder.Exists("command-ran"); }));
  EXPECT_FALSE(folder.Exists("oculix.disarmed"));

  mark = home.Count();
  home.Publish(device->clearCommand, "PRESS");
  EXPECT_TRUE(home.WaitForPayload(device->motion, "OFF", mark));
  EXPECT_TRUE(testing::WaitUntil([&] {
    return folder.Read("Porthaven/public_html/index.html")
               .find("bgcolor=\"#FFFFFF\"") != std::string::npos;
  }));
  Stop(folder, *oculix);
}

// The network never changes the alarm: a broker that is down at the start,
// refuses the login or stalls leaves the command running on time; what
// went wrong is said once; once the broker is back, the alarm is known.
TEST_F(MqttEndToEnd, ABrokerDownAtTheStartLearnsOfTheAlarmOnceBack) {
  MqttBroker broker;
  const int port = broker.port();
  // The phone's session outlives the broker's restart.
  MqttWatcher home(port, "oculix", "broker-pw", "#", "phone");
  broker.Kill();
  TestFolder folder;
  Install(folder, broker);
  auto oculix = Start(folder);
  folder.Write("sums", kMovement);
  ASSERT_TRUE(testing::WaitUntil([&] { return folder.Exists("command-ran"); }));
  ASSERT_TRUE(testing::WaitUntil([&] {
    return oculix->Errors().find("cannot reach") != std::string::npos;
  }));

  broker.Start();
  const auto device = Discover(home, NameOf(folder));
  ASSERT_TRUE(device) << oculix->Errors();
  EXPECT_TRUE(home.WaitForPayload(device->motion, "ON"));
  EXPECT_TRUE(home.WaitFor(EventsOf(*device), EventOfType("begin")));
  Stop(folder, *oculix);
  const std::string errors = oculix->Errors();
  EXPECT_EQ(testing::CountOf(errors, "cannot reach the broker"), 1u) << errors;
  EXPECT_THAT(errors, HasSubstr("connected to the broker at 127.0.0.1:" +
                                std::to_string(port) + " again"));
}

TEST_F(MqttEndToEnd, AWrongPasswordIsToldOnceAndTheAlarmGoesOn) {
  MqttBroker broker;
  TestFolder folder;
  Install(folder, broker, "oculix:wrong-pw");
  auto oculix = Start(folder);
  folder.Write("sums", kMovement);
  ASSERT_TRUE(testing::WaitUntil([&] { return folder.Exists("command-ran"); }));
  ASSERT_TRUE(testing::WaitUntil([&] {
    return oculix->Errors().find("refused the connection") != std::string::npos;
  }));
  Stop(folder, *oculix);
  const std::string errors = oculix->Errors();
  EXPECT_EQ(testing::CountOf(errors, "refused the connection"), 1u) << errors;
  EXPECT_THAT(errors, HasSubstr("check the user and password in mqtt.secret"));
  EXPECT_THAT(errors, ::testing::Not(HasSubstr("wrong-pw")));
}

TEST_F(MqttEndToEnd, ASecretOthersMayReadIsRefusedAndTheAlarmGoesOn) {
  MqttBroker broker;
  TestFolder folder;
  Install(folder, broker);
  chmod((folder.path() + "/mqtt.secret").c_str(), 0644);
  MqttWatcher home(broker.port(), "oculix", "broker-pw");
  auto oculix = Start(folder);
  folder.Write("sums", kMovement);
  ASSERT_TRUE(testing::WaitUntil([&] { return folder.Exists("command-ran"); }));
  Stop(folder, *oculix);
  EXPECT_THAT(oculix->Errors(),
              HasSubstr("MQTT stays off: mqtt.secret may be read by others"));
  for (const MqttMessage& message : home.Messages()) {
    EXPECT_FALSE(message.topic.starts_with("homeassistant/")) << message.topic;
  }
}

TEST_F(MqttEndToEnd, AStalledBrokerDelaysNothingAndHearsOfTheAlarmAfter) {
  MqttBroker broker;
  TestFolder folder;
  Install(folder, broker);
  auto oculix = Start(folder);
  MqttWatcher home(broker.port(), "oculix", "broker-pw");
  const auto device = Discover(home, NameOf(folder));
  ASSERT_TRUE(device);
  ASSERT_TRUE(home.WaitForPayload(device->motion, "OFF"));

  broker.Stall();
  const size_t judged = Judged(folder);
  folder.Write("sums", kMovement);
  // The monitor goes on judging frames and the command runs while the
  // broker reads nothing.
  EXPECT_TRUE(testing::WaitUntil([&] { return folder.Exists("command-ran"); }));
  EXPECT_TRUE(testing::WaitUntil([&] { return Judged(folder) > judged + 20; }));
  broker.Resume();
  EXPECT_TRUE(home.WaitForPayload(device->motion, "ON"));
  Stop(folder, *oculix);
}

// A dead oculix shows offline: at once when killed (its connection
// closes), within 30 s when frozen (the broker's keep-alive).
TEST_F(MqttEndToEnd, ADeadOculixShowsOffline) {
  for (const int signal : {SIGKILL, SIGSTOP}) {
    SCOPED_TRACE(signal == SIGKILL ? "killed" : "frozen");
    MqttBroker broker;
    TestFolder folder;
    Install(folder, broker);
    auto oculix = Start(folder);
    MqttWatcher home(broker.port(), "oculix", "broker-pw");
    const auto device = Discover(home, NameOf(folder));
    ASSERT_TRUE(device);
    ASSERT_TRUE(home.WaitForPayload(device->availability, "online"));
    const size_t mark = home.Count();
    kill(oculix->pid(), signal);
    EXPECT_TRUE(home.WaitForPayload(device->availability, "offline", mark,
                                    std::chrono::seconds(30)));
    kill(oculix->pid(), SIGKILL);
  }
}

TEST_F(MqttEndToEnd, TwoCamerasOnOneBrokerAreTwoDevices) {
  MqttBroker broker;
  TestFolder garden;
  TestFolder door;
  Install(garden, broker);
  Install(door, broker);
  // Each folder's web server on a port of its own.
  auto gardenOculix = Start(garden);
  auto doorOculix = Start(door);
  MqttWatcher home(broker.port(), "oculix", "broker-pw");
  const auto gardenDevice = Discover(home, NameOf(garden));
  const auto doorDevice = Discover(home, NameOf(door));
  ASSERT_TRUE(gardenDevice && doorDevice);
  EXPECT_NE(gardenDevice->deviceId, doorDevice->deviceId);
  EXPECT_NE(gardenDevice->motion, doorDevice->motion);

  const size_t mark = home.Count();
  door.Write("sums", kMovement);
  EXPECT_TRUE(home.WaitForPayload(doorDevice->motion, "ON", mark));
  EXPECT_EQ(home.Last(gardenDevice->motion), "OFF");
  Stop(garden, *gardenOculix);
  Stop(door, *doorOculix);
}

TEST_F(MqttEndToEnd, ConnectsOverTlsWithTheBrokersAuthority) {
  MqttBroker broker(MqttBroker::Options{.tls = true});
  TestFolder folder;
  Install(folder, broker, "oculix:broker-pw", 0, "localhost");
  std::filesystem::copy_file(broker.caFile(), folder.path() + "/mqtt-ca.crt");
  auto oculix = Start(folder);
  MqttWatcher home(broker.watchPort(), "oculix", "broker-pw");
  const auto device = Discover(home, NameOf(folder));
  ASSERT_TRUE(device) << oculix->Errors();
  EXPECT_TRUE(home.WaitForPayload(device->availability, "online"));
  Stop(folder, *oculix);

  // With other authorities (the system's), the broker's certificate is
  // refused: no connection, said on standard error.
  std::filesystem::remove(folder.path() + "/mqtt-ca.crt");
  std::filesystem::copy_file("/etc/ssl/certs/ca-certificates.crt",
                             folder.path() + "/mqtt-ca.crt");
  folder.Write("oculix.ini",
               "MQTT(localhost," + std::to_string(broker.port()) + ")\n");
  const size_t mark = home.Count();
  oculix = Start(folder);
  ASSERT_TRUE(testing::WaitUntil(
      [&] { return oculix->Errors().find("MQTT") != std::string::npos; }));
  EXPECT_FALSE(home.WaitForPayload(device->availability, "online", mark,
                                   std::chrono::seconds(2)));
  Stop(folder, *oculix);
}

}  // namespace
}  // namespace oculix
