/*
 * Runs a mosquitto process on a generated configuration and watches it through a libmosquitto
 * client. The broker's constructor writes the password file, certificates and configuration before
 * Start, so Kill followed by Start brings back the same broker on the same port. In the watcher,
 * the library's thread hands each message to Arrived, which stores it under `mutex_` and wakes the
 * waiters; the test's thread reads the list under the same mutex. Subscribe and WaitForPayload
 * both rest on WaitFor.
 */
#include "tests/support/mqtt_broker.h"

#include <arpa/inet.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/test_folder.h"
#include "tests/support/waiting.h"

namespace oculix::testing {
namespace {

// The kernel completes the connection by itself, so this proves that something listens on the
// port, not that it answers.
bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool accepted =
      connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return accepted;
}

// Turns a failed tool into an exception with its error output, so the setup stops at the step that
// broke.
void Run(const std::vector<std::string>& argv, const std::string& folder) {
  const ProgramRun run = RunProgram(argv, folder);
  if (run.exitCode != 0) {
    throw std::runtime_error(argv[0] + " failed: " + run.err);
  }
}

// A certificate authority and a certificate of "localhost" signed by it.
void MakeCertificates(const std::string& folder) {
  // "-nodes" leaves the keys without a passphrase, which nobody would be there to type when the
  // broker starts.
  Run({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
       "-days", "2", "-subj", "/CN=Oculix test authority", "-keyout", "ca.key",
       "-out", "ca.crt"},
      folder);
  Run({"/usr/bin/openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj",
       "/CN=localhost", "-keyout", "server.key", "-out", "server.csr"},
      folder);
  std::ofstream(folder + "/names.ext")
      << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
  Run({"/usr/bin/openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.crt",
       "-CAkey", "ca.key", "-CAcreateserial", "-days", "2", "-extfile",
       "names.ext", "-out", "server.crt"},
      folder);
}

// Shared by all watchers: the library is set up once in the process, by the first of them.
std::once_flag libraryReady;

}  // namespace

MqttBroker::MqttBroker() : MqttBroker(Options{}) {}

MqttBroker::MqttBroker(const Options& options) : options_(options) {
  char name[] = "/tmp/oculix-broker-XXXXXX";
  if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = name;
  // The chosen port is stored in the options, so port() reports it and a restart uses it again.
  if (options_.port == 0) options_.port = FreeLoopbackPort();
  Run({"/usr/bin/mosquitto_passwd", "-b", "-c", folder_ + "/passwd",
       options_.user, options_.password},
      folder_);
  std::ofstream config(folder_ + "/mosquitto.conf");
  // As root, mosquitto would become the account "mosquitto", which cannot
  // read this folder.
  const passwd* account = getpwuid(getuid());
  config << "user " << (account != nullptr ? account->pw_name : "root")
         << "\npersistence true\npersistence_location " << folder_
         << "/\nlog_dest file " << folder_
         << "/mosquitto.log\nallow_anonymous false\npassword_file " << folder_
         << "/passwd\n";
  watchPort_ = options_.port;
  if (options_.tls) {
    // The watcher listens in plain text beside the TLS port.
    watchPort_ = FreeLoopbackPort();
    config << "listener " << watchPort_ << " 127.0.0.1\n";
    MakeCertificates(folder_);
  }
  // The TLS settings below must follow this line: mosquitto applies them to the listener named
  // last, and the plain one for the watcher comes before it.
  config << "listener " << options_.port << " 127.0.0.1\n";
  if (options_.tls) {
    config << "cafile " << folder_ << "/ca.crt\ncertfile " << folder_
           << "/server.crt\nkeyfile " << folder_ << "/server.key\n";
  }
  // Closed by hand so that the whole configuration is on disk when the broker reads it.
  config.close();
  Start();
}

MqttBroker::~MqttBroker() {
  // The broker must end first, as it still saves its sessions in the folder. The error code keeps
  // remove_all from throwing in a destructor.
  Kill();
  std::error_code error;
  std::filesystem::remove_all(folder_, error);
}

void MqttBroker::Start() {
  process_ = std::make_unique<BackgroundProgram>(
      std::vector<std::string>{"/usr/sbin/mosquitto", "-c",
                               folder_ + "/mosquitto.conf"},
      folder_, std::vector<std::string>{});
  // Without TLS both ports are the same one, tried twice.
  if (!WaitUntil(
          [&] { return Accepts(options_.port) && Accepts(watchPort_); })) {
    throw std::runtime_error("mosquitto did not start: " + process_->Errors());
  }
}

// Stall and Resume need a started broker: after Kill, `process_` is null until the next Start.
void MqttBroker::Stall() { kill(process_->pid(), SIGSTOP); }
void MqttBroker::Resume() { kill(process_->pid(), SIGCONT); }

void MqttBroker::Kill() {
  if (!process_) return;
  // A stopped process does not act on SIGTERM until it continues. Without this, a stalled broker
  // would sit out the ten seconds and be killed with its sessions unsaved.
  Resume();
  // Ended as a service manager ends it: the sessions are saved.
  kill(process_->pid(), SIGTERM);
  process_->Wait(10);
  process_.reset();
}

MqttWatcher::MqttWatcher(int port, const std::string& user,
                         const std::string& password, const std::string& topic,
                         const std::string& sessionId) {
  std::call_once(libraryReady, [] { mosquitto_lib_init(); });
  // Without a session id the library makes up a client id, and the broker forgets the client when
  // it leaves. With one, the clean-session flag is false and the broker keeps its subscriptions
  // and queued messages.
  client_ = sessionId.empty() ? mosquitto_new(nullptr, true, this)
                              : mosquitto_new(sessionId.c_str(), false, this);
  mosquitto_username_pw_set(client_, user.c_str(), password.c_str());
  // The callback runs on the library's thread, and the message is the library's again once it
  // returns, so everything is copied. The payload is taken by length because it may hold zero
  // bytes. `self` is the `this` given to mosquitto_new.
  mosquitto_message_callback_set(
      client_, [](mosquitto*, void* self, const mosquitto_message* message) {
        MqttMessage copy;
        copy.topic = message->topic;
        copy.payload.assign(static_cast<const char*>(message->payload),
                            static_cast<size_t>(message->payloadlen));
        copy.retained = message->retain;
        copy.arrived = std::chrono::system_clock::now();
        static_cast<MqttWatcher*>(self)->Arrived(std::move(copy));
      });
  if (mosquitto_connect(client_, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS) {
    throw std::runtime_error("the watcher cannot connect to the broker");
  }
  // The thread must run before Subscribe, which waits for a message that arrives through it.
  mosquitto_loop_start(client_);
  Subscribe(topic);
}

MqttWatcher::~MqttWatcher() {
  // The disconnect lets the library's thread finish and loop_stop waits for it. Only then may the
  // client and the members the callback uses go away.
  mosquitto_disconnect(client_);
  mosquitto_loop_stop(client_, false);
  mosquitto_destroy(client_);
}

void MqttWatcher::Subscribe(const std::string& topic) {
  // Subscribed once the broker has answered: a publication made after
  // this returns is seen. The broker's answer to a ping that follows the
  // subscription proves it (messages are handled in order).
  mosquitto_subscribe(client_, nullptr, topic.c_str(), 1);
  // Counted across all watchers, so no earlier probe's message can answer for this one. The probe
  // stays in `messages_`: Count is at least 1 once a watcher is constructed.
  static std::atomic<int> probes{0};
  const std::string probe = "oculix-test/probe/" + std::to_string(++probes);
  mosquitto_subscribe(client_, nullptr, probe.c_str(), 1);
  mosquitto_publish(client_, nullptr, probe.c_str(), 1, "x", 1, false);
  if (!WaitFor(probe)) throw std::runtime_error("no answer to " + probe);
}

void MqttWatcher::Publish(const std::string& topic, const std::string& payload,
                          bool retain) {
  mosquitto_publish(client_, nullptr, topic.c_str(),
                    static_cast<int>(payload.size()), payload.data(), 1,
                    retain);
}

void MqttWatcher::Arrived(MqttMessage message) {
  {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }
  arrived_.notify_all();
}

std::vector<MqttMessage> MqttWatcher::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

size_t MqttWatcher::Count() const {
  std::lock_guard lock(mutex_);
  return messages_.size();
}

std::optional<std::string> MqttWatcher::Last(const std::string& topic) const {
  std::lock_guard lock(mutex_);
  // Searched from the end, so the newest message on the topic wins.
  for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
    if (it->topic == topic) return it->payload;
  }
  return std::nullopt;
}

std::optional<MqttMessage> MqttWatcher::WaitFor(
    const std::string& topic,
    const std::function<bool(const MqttMessage&)>& test, size_t from,
    std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  std::optional<MqttMessage> found;
  // The condition is checked before the first sleep and after each wake, so a message that is
  // already there returns at once. With `from` set to an earlier Count() of 4, the messages at 0
  // to 3 are passed over. `test` runs with the mutex held and must not call the watcher's own
  // methods.
  arrived_.wait_for(lock, timeout, [&] {
    for (size_t i = from; i < messages_.size(); ++i) {
      if (messages_[i].topic == topic && (!test || test(messages_[i]))) {
        found = messages_[i];
        return true;
      }
    }
    return false;
  });
  return found;
}

std::optional<MqttMessage> MqttWatcher::WaitForPayload(
    const std::string& topic, const std::string& payload, size_t from,
    std::chrono::milliseconds timeout) const {
  return WaitFor(
      topic, [&](const MqttMessage& m) { return m.payload == payload; }, from,
      timeout);
}

}  // namespace oculix::testing
