// What oculix says over MQTT, as topics and documents: the device a folder
// is, the Home Assistant discovery configs of its entities, and the JSON of
// an alarm's event. Pure functions; safe on any thread.
//
// Topics are "oculix/<node>/..." with <node> made of the host's and the
// installation folder's names, so two cameras (two folders, or two
// machines with the same folder) never share a topic.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace oculix {

struct MqttDevice {
  std::string nodeId;  // letters, digits, "_" and "-" only
  std::string name;    // shown to the user: the folder's name
  std::string version;
  std::string pageUrl;  // the live page; empty when unknown
};

// The device of the installation folder `folder` (absolute) on the
// computer named `hostName`.
MqttDevice DeviceOfFolder(const std::string& folder,
                          const std::string& hostName,
                          const std::string& version,
                          const std::string& pageUrl);

// `text` with every character but letters, digits, "_" and "-" made "_".
std::string TopicWord(const std::string& text);

struct MqttTopics {
  explicit MqttTopics(const MqttDevice& device);
  std::string availability;  // "online" / "offline", retained
  std::string motion;        // "ON" / "OFF", retained
  std::string picture;       // JPEG bytes, retained
  std::string armedState;    // "ON" / "OFF", retained
  std::string armedCommand;  // "ON" / "OFF" from the user
  std::string clearCommand;  // "PRESS" from the user
  std::string events;        // a JSON document per alarm's begin and end
};

// Where Home Assistant announces itself ("online" when it starts).
inline constexpr const char* kHomeAssistantStatus = "homeassistant/status";

// The retained discovery configs: topic, JSON payload.
std::vector<std::pair<std::string, std::string>> DiscoveryConfigs(
    const MqttDevice& device);

struct AlarmEventFacts {
  bool begins = true;
  std::string time;            // ISO 8601 with the time zone
  std::string picture;         // file names relative to the page folder; may be
  std::string clip;            // empty when none is kept
  std::string changedPercent;  // "12.34"
};

std::string AlarmEventDocument(const MqttDevice& device,
                               const AlarmEventFacts& facts);

}  // namespace oculix
