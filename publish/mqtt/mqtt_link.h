// MqttLink: the alarm told to an MQTT broker (Home Assistant discovery,
// motion, the picture, arming and clearing from the user's phone), and the
// user's commands read back.
//
// The monitor never waits for the network. A worker thread owns the
// connection: it connects, keeps it alive, reconnects with back-off after a
// broker that is down, refuses the login, stalls or drops the connection,
// and on every (re)connection publishes the current state, so an alarm that
// began during an outage is known afterwards. The monitor's calls only
// note the new state and, while connected, hand the message to the client
// library's queue, which the worker sends; a picture is encoded on the
// worker, and skipped while the last one is still unsent (a stalled
// broker), so memory stays bounded.
//
// Each failure is said once through `tell` until the connection works
// again, which is said too.
//
// Thread safety: every public member from one thread (the monitor's);
// `tell` is called on the worker thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/status.h"
#include "platform/system_calls.h"
#include "publish/mqtt/mqtt_topics.h"

namespace oculix {

struct MqttOptions {
  std::string host;
  uint16_t port = 1883;
  // Empty user: no login.
  std::string user;
  std::string password;
  // TLS to the broker: with the CA file when one is given, else with the
  // system's certificate authorities.
  bool tls = false;
  std::string caFile;
  // The broker publishes the last will once it heard nothing for 1.5 times
  // this: a dead oculix shows offline within 15 s.
  uint32_t keepAliveSeconds = 10;
  uint32_t firstRetryMs = 1000;
  uint32_t longestRetryMs = 30000;
  MqttDevice device;
};

// What the user asked for over MQTT since the last look.
struct MqttCommands {
  std::optional<bool> arm;  // true: arm, false: disarm
  bool clear = false;       // the alarm's "clear" button
};

class MqttLink {
 public:
  using Teller = std::function<void(const std::string& line)>;

  // False for a build without an MQTT client library.
  static bool BuiltIn();

  // Starts the worker (through `calls`), which connects in the background;
  // never waits for the broker. `armed` is the state published first. Null
  // with the reason in `failure` when the worker cannot start.
  static std::unique_ptr<MqttLink> Start(const MqttOptions& options, bool armed,
                                         Teller tell, SystemCalls& calls,
                                         Status& failure);

  // Publishes "offline" and disconnects when connected (waiting a short
  // bound for it to be sent), then ends the worker.
  virtual ~MqttLink() = default;

  virtual void SetArmed(bool armed) = 0;
  // An alarm began (motion ON, then the event) or ended (motion OFF, then
  // the event).
  virtual void AlarmBegan(const AlarmEventFacts& facts) = 0;
  virtual void AlarmEnded(const AlarmEventFacts& facts) = 0;
  // The camera's view for the camera entity: `rgb` (width x height x 3) is
  // copied before the return and encoded on the worker; dropped while the
  // last picture is still being encoded or sent.
  virtual void Picture(const uint8_t* rgb, uint32_t width, uint32_t height) = 0;
  // The user's commands since the last call.
  virtual MqttCommands TakeCommands() = 0;
  // True while connected to the broker (for tests and benches).
  virtual bool Connected() const = 0;
};

}  // namespace oculix
