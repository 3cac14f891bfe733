/*
 * Turns an installation folder and a host name into the strings and JSON that go over MQTT.
 * DeviceOfFolder makes the node id first; MqttTopics, the discovery configs and the unique ids are
 * then built from that id, so changing how it is formed renames them together. Nothing is kept
 * between calls, and nothing is sent here.
 */
#include "publish/mqtt/mqtt_topics.h"

#include <filesystem>
#include <nlohmann/json.hpp>

namespace oculix {
namespace {

using Json = nlohmann::json;

Json DeviceBlock(const MqttDevice& device) {
  // The same block goes into each entity's config: Home Assistant groups entities whose
  // identifiers match under one device. Json::array says outright that this is a list, where bare
  // braces would leave the library to choose between array and object.
  Json block = {{"identifiers", Json::array({"oculix_" + device.nodeId})},
                {"name", device.name},
                {"manufacturer", "Oculix"},
                {"model", "Oculix camera motion alarm"},
                {"sw_version", device.version}};
  // Left out when unknown, so that the config carries no empty address.
  if (!device.pageUrl.empty()) block["configuration_url"] = device.pageUrl;
  return block;
}

// The parts every entity's config shares.
Json EntityConfig(const MqttDevice& device, const MqttTopics& topics,
                  const std::string& object, const std::string& name) {
  // For node "pi_oculix" and object "motion" the unique_id is "oculix_pi_oculix_motion". Home
  // Assistant knows an entity again by this id, so a changed spelling makes a new entity.
  return {{"name", name},
          {"unique_id", "oculix_" + device.nodeId + "_" + object},
          {"object_id", device.nodeId + "_" + object},
          {"availability_topic", topics.availability},
          {"payload_available", "online"},
          {"payload_not_available", "offline"},
          {"device", DeviceBlock(device)}};
}

std::string ConfigTopic(const std::string& component, const MqttDevice& device,
                        const std::string& object) {
  // The node id is one topic level here, which holds because TopicWord leaves no "/" in it.
  return "homeassistant/" + component + "/" + device.nodeId + "/" + object +
         "/config";
}

}  // namespace

std::string TopicWord(const std::string& text) {
  std::string word;
  for (const char c : text) {
    // Compared as ASCII ranges, not by locale. The loop goes byte by byte, so a letter of two
    // UTF-8 bytes becomes "__".
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       (c >= '0' && c <= '9') || c == '_' || c == '-';
    word += plain ? c : '_';
  }
  return word;
}

MqttDevice DeviceOfFolder(const std::string& folder,
                          const std::string& hostName,
                          const std::string& version,
                          const std::string& pageUrl) {
  std::filesystem::path path(folder);
  // "/opt/oculix/" names the folder "oculix" as "/opt/oculix" does.
  if (!path.has_filename()) path = path.parent_path();
  std::string name = path.filename().string();
  // The root folder "/" has no last part even after the step to its parent, so it gets this fixed
  // name.
  if (name.empty()) name = "oculix";
  MqttDevice device;
  device.name = name;
  // Host "my.host" and folder "my cam+1" give "my_host_my_cam_1", while the name shown stays "my
  // cam+1". Without a host name the folder stands alone, with no leading "_".
  device.nodeId = TopicWord(hostName.empty() ? name : hostName + "_" + name);
  device.version = version;
  device.pageUrl = pageUrl;
  return device;
}

MqttTopics::MqttTopics(const MqttDevice& device) {
  const std::string base = "oculix/" + device.nodeId + "/";
  availability = base + "availability";
  motion = base + "motion";
  picture = base + "picture";
  // State and command have separate topics, so a published state does not come back as a command.
  armedState = base + "armed/state";
  armedCommand = base + "armed/set";
  clearCommand = base + "clear";
  events = base + "events";
}

std::vector<std::pair<std::string, std::string>> DiscoveryConfigs(
    const MqttDevice& device) {
  const MqttTopics topics(device);

  // No payload_on or payload_off is set: "ON" and "OFF" are Home Assistant's defaults for a binary
  // sensor.
  Json motion = EntityConfig(device, topics, "motion", "Motion");
  motion["device_class"] = "motion";
  motion["state_topic"] = topics.motion;

  Json picture = EntityConfig(device, topics, "picture", "Picture");
  picture["topic"] = topics.picture;

  Json armed = EntityConfig(device, topics, "armed", "Armed");
  armed["command_topic"] = topics.armedCommand;
  armed["state_topic"] = topics.armedState;
  // With no state_on or state_off given, Home Assistant reads the state topic by these two words
  // too, so states and commands must share them.
  armed["payload_on"] = "ON";
  armed["payload_off"] = "OFF";
  armed["icon"] = "mdi:shield-home";

  Json clear = EntityConfig(device, topics, "clear", "Clear alarm");
  clear["command_topic"] = topics.clearCommand;
  clear["payload_press"] = "PRESS";
  clear["icon"] = "mdi:bell-off";

  return {{ConfigTopic("binary_sensor", device, "motion"), motion.dump()},
          {ConfigTopic("camera", device, "picture"), picture.dump()},
          {ConfigTopic("switch", device, "armed"), armed.dump()},
          {ConfigTopic("button", device, "clear"), clear.dump()}};
}

std::string AlarmEventDocument(const MqttDevice& device,
                               const AlarmEventFacts& facts) {
  Json event = {{"type", facts.begins ? "begin" : "end"},
                {"camera", device.name},
                {"time", facts.time}};
  // A default Json is null, so both keys are present in each event and a reader need not test for
  // them.
  event["picture"] = facts.picture.empty() ? Json() : Json(facts.picture);
  event["clip"] = facts.clip.empty() ? Json() : Json(facts.clip);
  if (!facts.changedPercent.empty()) {
    // Sent as a JSON number, not as text. Text that does not begin with a number makes std::stod
    // throw.
    event["changed_percent"] = std::stod(facts.changedPercent);
  }
  return event.dump();
}

}  // namespace oculix
