/*
 * Checks the MQTT names and documents from the outside: folder and host go through DeviceOfFolder,
 * and the results are compared with topics spelled out or parsed back from JSON. Parsing keeps the
 * tests free of key order and spacing. Json::at throws on a missing key, so each lookup also
 * proves that the key is there.
 */
#include "publish/mqtt/mqtt_topics.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

namespace oculix {
namespace {

using Json = nlohmann::json;

TEST(MqttDevice, NamesComeFromTheFolderAndTheComputer) {
  struct Case {
    std::string folder, host, nodeId, name;
  };
  // The rows cover a plain path, a trailing slash, a nested folder of which only the last part
  // counts, characters that must be replaced, and an empty host name. In the fourth row the dot,
  // the space and the plus each become "_" in the node id, but the name keeps them.
  const Case cases[] = {
      {"/opt/oculix", "pi", "pi_oculix", "oculix"},
      {"/opt/oculix/", "pi", "pi_oculix", "oculix"},
      {"/opt/oculix/cameras/garden", "pi", "pi_garden", "garden"},
      // Only letters, digits, "_" and "-" may stand in a topic word.
      {"/home/me/my cam+1/", "my.host", "my_host_my_cam_1", "my cam+1"},
      {"/srv/door", "", "door", "door"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const MqttDevice device = DeviceOfFolder(c.folder, c.host, "1.0", "");
    EXPECT_EQ(device.nodeId, c.nodeId);
    EXPECT_EQ(device.name, c.name);
  }
}

// Both cameras sit on the same host, so only the last folder name tells them apart.
TEST(MqttTopics, TwoCamerasNeverShareATopic) {
  const MqttTopics garden(
      DeviceOfFolder("/opt/oculix/cameras/garden", "pi", "1", ""));
  const MqttTopics door(
      DeviceOfFolder("/opt/oculix/cameras/door", "pi", "1", ""));
  const std::string gardenTopics[] = {garden.availability, garden.motion,
                                      garden.picture,      garden.armedState,
                                      garden.armedCommand, garden.clearCommand,
                                      garden.events};
  std::set<std::string> doorTopics = {
      door.availability, door.motion,       door.picture, door.armedState,
      door.armedCommand, door.clearCommand, door.events};
  // A set drops duplicates, so seven entries mean that one camera's own topics differ from each
  // other as well.
  EXPECT_EQ(doorTopics.size(), 7u);
  for (const std::string& topic : gardenTopics) {
    EXPECT_EQ(doorTopics.count(topic), 0u) << topic;
  }
  // The checks above would pass for any distinct strings; this one pins the actual spelling.
  EXPECT_EQ(garden.motion, "oculix/pi_garden/motion");
}

// What Home Assistant needs of each config to make the entity and group it
// under the camera's device.
TEST(MqttDiscovery, EachEntityIsComplete) {
  // A page address is given because configuration_url is written only when there is one.
  const MqttDevice device =
      DeviceOfFolder("/opt/oculix", "pi", "0.25", "http://pi:8080/");
  const MqttTopics topics(device);
  const auto configs = DiscoveryConfigs(device);
  // Stops the test here on a wrong count, since the entries are indexed up to 3 below.
  ASSERT_EQ(configs.size(), 4u);
  std::set<std::string> uniqueIds;
  for (const auto& [topic, payload] : configs) {
    SCOPED_TRACE(topic);
    const Json config = Json::parse(payload);
    EXPECT_TRUE(topic.starts_with("homeassistant/"));
    EXPECT_TRUE(topic.ends_with("/config"));
    // insert reports false in `second` for a value already held, which catches two entities with
    // one unique_id.
    EXPECT_TRUE(uniqueIds.insert(config.at("unique_id")).second);
    EXPECT_EQ(config.at("availability_topic"), topics.availability);
    const Json& block = config.at("device");
    EXPECT_EQ(block.at("identifiers").at(0), "oculix_pi_oculix");
    EXPECT_EQ(block.at("name"), "oculix");
    EXPECT_EQ(block.at("sw_version"), "0.25");
    EXPECT_EQ(block.at("configuration_url"), "http://pi:8080/");
  }
  // From here on the order of the list counts: motion, picture, armed, clear. Reordering
  // DiscoveryConfigs breaks these lookups, though the loop above would still pass.
  const Json motion = Json::parse(configs[0].second);
  EXPECT_EQ(configs[0].first,
            "homeassistant/binary_sensor/pi_oculix/motion/config");
  EXPECT_EQ(motion.at("device_class"), "motion");
  EXPECT_EQ(motion.at("state_topic"), topics.motion);
  const Json picture = Json::parse(configs[1].second);
  EXPECT_EQ(picture.at("topic"), topics.picture);
  const Json armed = Json::parse(configs[2].second);
  // Compared with a separately built MqttTopics, so the config must name the very topics that its
  // other users get from the same device.
  EXPECT_EQ(armed.at("command_topic"), topics.armedCommand);
  EXPECT_EQ(armed.at("state_topic"), topics.armedState);
  const Json clear = Json::parse(configs[3].second);
  EXPECT_EQ(clear.at("command_topic"), topics.clearCommand);
  EXPECT_EQ(clear.at("payload_press"), "PRESS");
}

TEST(MqttEvent, TellsTheKindTheTimeAndTheFiles) {
  const MqttDevice device = DeviceOfFolder("/opt/oculix", "pi", "1", "");
  // The braces fill AlarmEventFacts by position: begins, time, picture, clip, changedPercent. A
  // field moved in the struct would shift these values.
  const Json begins = Json::parse(AlarmEventDocument(
      device,
      {true, "2026-12-17T03:15:02.123+01:00", "alarms/20261217-031502-123.jpg",
       "alarms/20261217-031502-123.mp4", "12.34"}));
  EXPECT_EQ(begins.at("type"), "begin");
  EXPECT_EQ(begins.at("camera"), "oculix");
  EXPECT_EQ(begins.at("time"), "2026-12-17T03:15:02.123+01:00");
  EXPECT_EQ(begins.at("picture"), "alarms/20261217-031502-123.jpg");
  EXPECT_EQ(begins.at("clip"), "alarms/20261217-031502-123.mp4");
  // get<double> throws on a JSON string, so this also proves that "12.34" was turned into a
  // number.
  EXPECT_DOUBLE_EQ(begins.at("changed_percent").get<double>(), 12.34);

  // No picture kept (a full folder): the names are null, not "".
  const Json ends = Json::parse(AlarmEventDocument(
      device, {false, "2026-12-17T03:15:20.000+01:00", "", "", ""}));
  EXPECT_EQ(ends.at("type"), "end");
  EXPECT_TRUE(ends.at("picture").is_null());
  EXPECT_TRUE(ends.at("clip").is_null());
  // Unlike the file names, an unknown percentage leaves its key out altogether.
  EXPECT_FALSE(ends.contains("changed_percent"));
}

}  // namespace
}  // namespace oculix
