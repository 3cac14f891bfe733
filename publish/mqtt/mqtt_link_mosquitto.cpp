// MqttLink over libmosquitto: a worker thread that owns the connection and
// runs the client library's loop; the monitor's thread only queues.
#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "jpeg/jpeg_encoder.h"
#include "publish/mqtt/mqtt_link.h"
#ifdef _WIN32
#include "platform/win32/system_message.h"
#endif

namespace oculix {
namespace {

using Clock = std::chrono::steady_clock;

// The loop's wait for the socket; a new message from the monitor's thread
// wakes it at once, so this only bounds how late a picture is encoded.
constexpr int kLoopWaitMs = 100;
// Events kept for the broker while it cannot be reached; older ones go.
constexpr size_t kHeldEvents = 32;
// How long a clean stop waits for "offline" to be sent.
constexpr auto kGoodbyeWait = std::chrono::seconds(1);

std::once_flag libraryReady;

class MosquittoLink final : public MqttLink {
 public:
  MosquittoLink(const MqttOptions& options, bool armed, Teller tell)
      : options_(options),
        topics_(options.device),
        tell_(std::move(tell)),
        where_(options.host + ":" + std::to_string(options.port)),
        armed_(armed) {
    std::call_once(libraryReady, [] { mosquitto_lib_init(); });
  }

  // The worker that owns the connection; without it the link does nothing.
  Status StartWorker(SystemCalls& calls) {
    return calls.StartThread(worker_, [this] { Work(); });
  }

  ~MosquittoLink() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

  void SetArmed(bool armed) override {
    std::lock_guard lock(mutex_);
    armed_ = armed;
    if (connected_) PublishArmed();
  }

  void AlarmBegan(const AlarmEventFacts& facts) override {
    std::lock_guard lock(mutex_);
    motion_ = true;
    // Motion first: it is what wakes the owner's phone.
    if (connected_) PublishMotion();
    SendEvent(AlarmEventDocument(options_.device, facts));
  }

  void AlarmEnded(const AlarmEventFacts& facts) override {
    std::lock_guard lock(mutex_);
    motion_ = false;
    if (connected_) PublishMotion();
    SendEvent(AlarmEventDocument(options_.device, facts));
  }

  void Picture(const uint8_t* rgb, uint32_t width, uint32_t height) override {
    const size_t bytes = size_t{width} * height * 3;
    std::unique_lock lock(mutex_);
    if (pictureDue_ || !connected_) return;
    lock.unlock();
    // Only this thread writes the waiting buffer while no picture is due.
    pictureWaiting_.assign(rgb, rgb + bytes);
    lock.lock();
    pictureWidth_ = width;
    pictureHeight_ = height;
    pictureDue_ = true;
  }

  MqttCommands TakeCommands() override {
    std::lock_guard lock(mutex_);
    MqttCommands taken = commands_;
    commands_ = {};
    return taken;
  }

  bool Connected() const override {
    std::lock_guard lock(mutex_);
    return connected_;
  }

 private:
  // Publishing, with mutex_ held. The client library queues; the worker
  // sends. A failure here means the connection just went, and the state
  // is published again on the next connection.
  void Publish(const std::string& topic, const void* payload, size_t size,
               int qos, bool retain) {
    mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(size),
                      payload, qos, retain);
  }
  void Publish(const std::string& topic, const std::string& text, int qos,
               bool retain) {
    Publish(topic, text.data(), text.size(), qos, retain);
  }
  void PublishArmed() {
    Publish(topics_.armedState, armed_ ? "ON" : "OFF", 1, true);
  }
  void PublishMotion() {
    Publish(topics_.motion, motion_ ? "ON" : "OFF", 1, true);
  }
  void SendEvent(const std::string& document) {
    if (connected_) {
      Publish(topics_.events, document, 1, false);
      return;
    }
    if (heldEvents_.size() == kHeldEvents) heldEvents_.pop_front();
    heldEvents_.push_back(document);
  }
  void PublishDiscovery() {
    for (const auto& [topic, config] : DiscoveryConfigs(options_.device)) {
      Publish(topic, config, 1, true);
    }
  }

  // On every connection: who we are, then the state as it is now.
  void Welcome() {
    Publish(topics_.availability, "online", 1, true);
    PublishDiscovery();
    const std::string subscriptions[] = {
        topics_.armedCommand, topics_.clearCommand, kHomeAssistantStatus};
    for (const std::string& topic : subscriptions) {
      mosquitto_subscribe(client_, nullptr, topic.c_str(), 1);
    }
    PublishArmed();
    PublishMotion();
    if (!lastJpeg_.empty()) {
      Publish(topics_.picture, lastJpeg_.data(), lastJpeg_.size(), 0, true);
    }
    for (const std::string& event : heldEvents_) {
      Publish(topics_.events, event, 1, false);
    }
    heldEvents_.clear();
  }

  void OnConnack(int code) {
    if (code != 0) {
      // The broker answered but refused us: wrong login, or not allowed.
      Failed("login", std::string("the broker at ") + where_ +
                          " refused the connection (" +
                          mosquitto_connack_string(code) +
                          "); check the user and password in mqtt.secret");
      refused_ = true;
      return;
    }
    retryMs_ = options_.firstRetryMs;
    up_ = true;
    if (!failing_.empty()) {
      failing_.clear();
      tell_("MQTT: connected to the broker at " + where_ + " again");
    }
    std::lock_guard lock(mutex_);
    connected_ = true;
    Welcome();
  }

  void Disconnected() {
    std::lock_guard lock(mutex_);
    connected_ = false;
  }

  void Message(const mosquitto_message& message) {
    const std::string topic = message.topic != nullptr ? message.topic : "";
    const std::string payload(static_cast<const char*>(message.payload),
                              static_cast<size_t>(message.payloadlen));
    std::lock_guard lock(mutex_);
    if (topic == topics_.armedCommand) {
      if (payload == "ON") commands_.arm = true;
      if (payload == "OFF") commands_.arm = false;
    } else if (topic == topics_.clearCommand) {
      if (payload == "PRESS") commands_.clear = true;
    } else if (topic == kHomeAssistantStatus && payload == "online") {
      // Home Assistant started again: it learns the entities anew.
      PublishDiscovery();
      PublishArmed();
      PublishMotion();
    }
  }

  // Says a failure of `kind` once, until a connection works again.
  void Failed(const std::string& kind, const std::string& text) {
    if (!failing_.insert(kind).second) return;
    tell_("MQTT: " + text +
          "; the alarm goes on without MQTT, and oculix keeps trying");
  }

  std::string Reason(int code) const {
    if (code != MOSQ_ERR_ERRNO) return mosquitto_strerror(code);
#ifdef _WIN32
    // The library leaves Winsock's own codes in errno for socket failures.
    constexpr int kFirstWinsockError = 10000;
    if (errno >= kFirstWinsockError) {
      return SystemMessage(static_cast<unsigned long>(errno));
    }
#endif
    return std::strerror(errno);
  }

  bool Configure() {
    const std::string clientId = "oculix-" + options_.device.nodeId;
    client_ = mosquitto_new(clientId.c_str(), true, this);
    if (client_ == nullptr) {
      Failed("client", "cannot make the MQTT client (out of memory)");
      return false;
    }
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION,
                         MQTT_PROTOCOL_V311);
    // The motion message is small and urgent.
    mosquitto_int_option(client_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_threaded_set(client_, true);
    mosquitto_will_set(client_, topics_.availability.c_str(), 7, "offline", 1,
                       true);
    if (!options_.user.empty()) {
      mosquitto_username_pw_set(client_, options_.user.c_str(),
                                options_.password.c_str());
    }
    if (options_.tls) {
      const char* file =
          options_.caFile.empty() ? nullptr : options_.caFile.c_str();
      const char* folder = file == nullptr ? "/etc/ssl/certs" : nullptr;
      const int code =
          mosquitto_tls_set(client_, file, folder, nullptr, nullptr, nullptr);
      if (code == MOSQ_ERR_NOT_SUPPORTED) {
        Failed("tls",
               "this build cannot speak TLS to the broker at " + where_ +
                   "; use the broker's plain port (1883) and no mqtt-ca.crt");
        return false;
      }
      if (code != MOSQ_ERR_SUCCESS) {
        Failed("tls",
               "cannot use TLS with " +
                   (options_.caFile.empty() ? std::string("/etc/ssl/certs")
                                            : options_.caFile) +
                   " (" + Reason(code) + ")");
        return false;
      }
    }
    mosquitto_connect_callback_set(
        client_, [](mosquitto*, void* self, int code) {
          static_cast<MosquittoLink*>(self)->OnConnack(code);
        });
    mosquitto_disconnect_callback_set(client_, [](mosquitto*, void* self, int) {
      static_cast<MosquittoLink*>(self)->Disconnected();
    });
    mosquitto_message_callback_set(
        client_, [](mosquitto*, void* self, const mosquitto_message* message) {
          if (message != nullptr) {
            static_cast<MosquittoLink*>(self)->Message(*message);
          }
        });
    return true;
  }

  // Waits until `when` or a stop; false at a stop.
  bool WaitUntil(Clock::time_point when) {
    std::unique_lock lock(mutex_);
    wake_.wait_until(lock, when, [this] { return stopping_; });
    return !stopping_;
  }

  bool Stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  void RetryLater() {
    nextTry_ = Clock::now() + std::chrono::milliseconds(retryMs_);
    retryMs_ = std::min(retryMs_ * 2, options_.longestRetryMs);
  }

  // Encodes and publishes the picture the monitor left, unless the last
  // one is still unsent.
  void ServePicture() {
    uint32_t width = 0;
    uint32_t height = 0;
    {
      std::lock_guard lock(mutex_);
      if (!pictureDue_) return;
      std::swap(pictureWaiting_, pictureWork_);
      width = pictureWidth_;
      height = pictureHeight_;
      pictureDue_ = false;
    }
    if (mosquitto_want_write(client_)) return;  // a stalled broker
    std::vector<uint8_t> jpeg;
    std::string error;
    if (!jpeg::EncodeToMemory({pictureWork_.data(), width, height},
                              jpeg::kLibraryDefault, jpeg, error)) {
      return;
    }
    std::lock_guard lock(mutex_);
    lastJpeg_ = std::move(jpeg);
    if (connected_) {
      Publish(topics_.picture, lastJpeg_.data(), lastJpeg_.size(), 0, true);
    }
  }

  void Work() {
    if (!Configure()) {
      if (client_ != nullptr) mosquitto_destroy(client_);
      return;
    }
    bool socketOpen = false;
    retryMs_ = options_.firstRetryMs;
    nextTry_ = Clock::now();
    while (!Stopping()) {
      if (!socketOpen) {
        if (!WaitUntil(nextTry_)) break;
        refused_ = false;
        const int code = mosquitto_connect_async(
            client_, options_.host.c_str(), options_.port,
            static_cast<int>(options_.keepAliveSeconds));
        if (code != MOSQ_ERR_SUCCESS) {
          Failed("reach", "cannot reach the broker at " + where_ + " (" +
                              Reason(code) + ")");
          RetryLater();
          continue;
        }
        socketOpen = true;
      }
      const int code = mosquitto_loop(client_, kLoopWaitMs, 1);
      if (code != MOSQ_ERR_SUCCESS) {
        socketOpen = false;
        Disconnected();
        if (!refused_) {
          Failed(up_ ? "lost" : "reach",
                 std::string(up_ ? "lost the broker at "
                                 : "cannot reach the broker at ") +
                     where_ + " (" + Reason(code) + ")");
        }
        up_ = false;
        RetryLater();
        continue;
      }
      ServePicture();
    }
    SayGoodbye(socketOpen);
    mosquitto_destroy(client_);
  }

  // A clean stop: "offline" (the broker keeps the will for an unclean
  // one), then the disconnection, waited for a short bound.
  void SayGoodbye(bool socketOpen) {
    bool connected = false;
    {
      std::lock_guard lock(mutex_);
      connected = connected_;
      if (connected) Publish(topics_.availability, "offline", 1, true);
    }
    if (!connected || !socketOpen) return;
    mosquitto_disconnect(client_);
    const auto deadline = Clock::now() + kGoodbyeWait;
    while (Clock::now() < deadline &&
           mosquitto_loop(client_, kLoopWaitMs, 1) == MOSQ_ERR_SUCCESS) {
    }
  }

  const MqttOptions options_;
  const MqttTopics topics_;
  const Teller tell_;
  const std::string where_;
  mosquitto* client_ = nullptr;
  std::thread worker_;

  // The worker's own.
  std::set<std::string> failing_;
  uint32_t retryMs_ = 0;
  Clock::time_point nextTry_;
  bool refused_ = false;
  bool up_ = false;  // connected since the last failure
  std::vector<uint8_t> pictureWork_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool connected_ = false;
  bool armed_;
  bool motion_ = false;
  std::deque<std::string> heldEvents_;
  MqttCommands commands_;
  std::vector<uint8_t> lastJpeg_;
  // The monitor's picture, waiting for the worker.
  std::vector<uint8_t> pictureWaiting_;
  uint32_t pictureWidth_ = 0;
  uint32_t pictureHeight_ = 0;
  bool pictureDue_ = false;
};

}  // namespace

bool MqttLink::BuiltIn() { return true; }

std::unique_ptr<MqttLink> MqttLink::Start(const MqttOptions& options,
                                          bool armed, Teller tell,
                                          SystemCalls& calls, Status& failure) {
#ifdef SIGPIPE
  // A write to a broker that went away (TLS writes without MSG_NOSIGNAL)
  // must fail with EPIPE, not end oculix. The commands oculix starts get
  // every signal's default back. (Windows has no such signal.)
  std::signal(SIGPIPE, SIG_IGN);
#endif
  auto link = std::make_unique<MosquittoLink>(options, armed, std::move(tell));
  failure = link->StartWorker(calls);
  if (!failure) return nullptr;
  return link;
}

}  // namespace oculix
