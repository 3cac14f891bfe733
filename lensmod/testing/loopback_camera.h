// LoopbackCamera: a scripted HTTP camera on a loopback port for tests. Each
// connection is answered by the script with its number (0 for the first);
// the script writes with Send, which fails once the client has gone.
//
// Thread safety: the script runs on the camera's own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lensmod::testing {

class LoopbackCamera {
 public:
  class Connection {
   public:
    explicit Connection(int socket, const std::atomic<bool>& stop)
        : socket_(socket), stop_(stop) {}
    // False once the client has closed or the camera stops.
    bool Send(const std::string& bytes);
    // Sends a multipart part: headers (with Content-Length unless
    // `withLength` is false) and `body`.
    bool SendPart(const std::string& body, bool withLength = true);
    bool stopping() const { return stop_.load(); }
    size_t sent() const { return sent_; }

   private:
    int socket_;
    const std::atomic<bool>& stop_;
    size_t sent_ = 0;
  };
  using Script = std::function<void(int connection, Connection& c)>;

  explicit LoopbackCamera(Script script);
  ~LoopbackCamera();
  LoopbackCamera(const LoopbackCamera&) = delete;
  LoopbackCamera& operator=(const LoopbackCamera&) = delete;

  std::string url() const;
  // Bytes the script managed to send on each finished connection.
  std::vector<size_t> SentPerConnection();

 private:
  int listener_ = -1;
  int port_ = 0;
  Script script_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<size_t> sent_;
  std::thread thread_;
};

// The answer headers of a multipart camera with boundary "frame".
inline const char kMultipartAnswer[] =
    "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; "
    "boundary=frame\r\n\r\n";

// A JPEG picture of `width` x `height`, one colour.
std::string SolidJpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b);
// `jpeg` with its frame header claiming `bits` a sample: 12 makes a picture
// that an 8-bit decoder cannot read.
std::string WithPrecision(std::string jpeg, int bits);

}  // namespace lensmod::testing
