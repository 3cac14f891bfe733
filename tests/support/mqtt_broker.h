// MqttBroker: a real mosquitto broker on a free loopback port, in a folder
// of its own, with a password file, for the tests of the alarm over MQTT.
// MqttWatcher: a client of it that records every message, as Home
// Assistant would see them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/installation.h"

struct mosquitto;

namespace oculix::testing {

class MqttBroker {
 public:
  struct Options {
    std::string user = "oculix";
    std::string password = "broker-pw";
    // TLS with a certificate for "localhost" made by the broker's folder's
    // own authority (ca.crt).
    bool tls = false;
    int port = 0;  // 0: a free one
  };
  // Starts the broker and waits until it accepts connections.
  explicit MqttBroker(const Options& options);
  MqttBroker();
  ~MqttBroker();  // kills the broker
  MqttBroker(const MqttBroker&) = delete;
  MqttBroker& operator=(const MqttBroker&) = delete;

  int port() const { return options_.port; }
  // Where a watcher connects: the port, or beside a TLS port a plain one.
  int watchPort() const { return watchPort_; }
  const Options& options() const { return options_; }
  // The authority's certificate, for a TLS broker.
  std::string caFile() const { return folder_ + "/ca.crt"; }

  // Freezes and thaws the broker (SIGSTOP, SIGCONT): a stalled broker.
  void Stall();
  void Resume();
  // Ends the broker (saving its sessions); Start starts it again on the
  // same port.
  void Kill();
  void Start();

 private:
  Options options_;
  int watchPort_ = 0;
  std::string folder_;
  std::unique_ptr<BackgroundProgram> process_;
};

struct MqttMessage {
  std::string topic;
  std::string payload;
  bool retained = false;
  std::chrono::system_clock::time_point arrived;
};

class MqttWatcher {
 public:
  // Connects to the broker on loopback `port` and subscribes to `topic`
  // (a filter such as "#"). With a `sessionId`, the broker keeps the
  // session while the watcher is away (and across its own restart), and the
  // watcher reconnects on its own: nothing published meanwhile is missed.
  MqttWatcher(int port, const std::string& user, const std::string& password,
              const std::string& topic = "#",
              const std::string& sessionId = "");
  ~MqttWatcher();
  MqttWatcher(const MqttWatcher&) = delete;
  MqttWatcher& operator=(const MqttWatcher&) = delete;

  void Subscribe(const std::string& topic);
  void Publish(const std::string& topic, const std::string& payload,
               bool retain = false);

  std::vector<MqttMessage> Messages() const;
  // The payload of the last message on `topic`, if one came.
  std::optional<std::string> Last(const std::string& topic) const;
  // Waits until a message on `topic` satisfies `test` (any payload when
  // null), counting those that came since `from` (an index into
  // Messages()); the message, or none after `timeout`.
  std::optional<MqttMessage> WaitFor(
      const std::string& topic,
      const std::function<bool(const MqttMessage&)>& test = nullptr,
      size_t from = 0,
      std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  // WaitFor a payload equal to `payload`.
  std::optional<MqttMessage> WaitForPayload(
      const std::string& topic, const std::string& payload, size_t from = 0,
      std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  size_t Count() const;

 private:
  void Arrived(MqttMessage message);

  mosquitto* client_ = nullptr;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<MqttMessage> messages_;
};

}  // namespace oculix::testing
