/*
 * Serves a scripted HTTP stream to one client at a time from a thread that the constructor starts.
 * That thread accepts a connection, reads the request without parsing it, and lets the script
 * write through a Connection until the script returns. Waits are cut into short polls so that the
 * stop flag, shared with each Connection, is noticed soon after the destructor sets it. The byte
 * count of a finished connection goes into a list guarded by a mutex. Two helpers make pictures to
 * serve.
 */
#include "lensmod/testing/loopback_camera.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>

#include "lensmod/testing/jpeg_writer.h"

namespace lensmod::testing {

bool LoopbackCamera::Connection::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    if (stop_.load()) return false;
    pollfd p{socket_, POLLOUT, 0};
    // A timeout or an interrupted poll goes round again, which rereads the stop flag about every
    // 50 ms even when the client has stopped reading.
    if (::poll(&p, 1, 50) <= 0) continue;
    // MSG_NOSIGNAL turns a write to a closed client into an error instead of a SIGPIPE that would
    // end the test process; MSG_DONTWAIT keeps a large remainder from blocking past the stop
    // check.
    const ssize_t n = ::send(socket_, bytes.data() + done, bytes.size() - done,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) {
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      return false;
    }
    done += static_cast<size_t>(n);
    // Counts what the kernel accepted, so a Send that ends in false may still have raised it.
    sent_ += static_cast<size_t>(n);
  }
  return true;
}

bool LoopbackCamera::Connection::SendPart(const std::string& body,
                                          bool withLength) {
  std::string head = "--frame\r\nContent-Type: image/jpeg\r\n";
  if (withLength) {
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  return Send(head + "\r\n" + body + "\r\n");
}

LoopbackCamera::LoopbackCamera(Script script) : script_(std::move(script)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 4);
  // The bind asked for port 0, leaving the choice to the system, so the real port has to be read
  // back.
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] {
    for (int number = 0; !stop_.load(); ++number) {
      pollfd p{listener_, POLLIN, 0};
      while (!stop_.load() && ::poll(&p, 1, 50) <= 0) {
      }
      if (stop_.load()) break;
      const int s = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (s < 0) continue;
      // The request: read and forgotten.
      char request[4096];
      pollfd r{s, POLLIN, 0};
      if (::poll(&r, 1, 2000) > 0) (void)::recv(s, request, sizeof request, 0);
      Connection connection(s, stop_);
      script_(number, connection);
      ::close(s);
      // The entry is added after the socket is closed, so a client can see the end of its stream
      // shortly before the count appears.
      std::lock_guard lock(mutex_);
      sent_.push_back(connection.sent());
    }
  });
}

LoopbackCamera::~LoopbackCamera() {
  // Must come before the join, as the thread's loops end only on this flag; a script has to return
  // too, on a failed Send or on stopping().
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

std::string LoopbackCamera::url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/video.mjpg";
}

std::vector<size_t> LoopbackCamera::SentPerConnection() {
  std::lock_guard lock(mutex_);
  return sent_;
}

std::string SolidJpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = r;
    rgb[i + 1] = g;
    rgb[i + 2] = b;
  }
  char path[] = "/tmp/lensmod-jpeg-XXXXXX";
  // mkstemp fills in the X's and creates the file; just the name is needed, since WriteJpeg takes
  // a path.
  const int fd = mkstemp(path);
  ::close(fd);
  WriteJpeg(path, rgb.data(), width, height);
  std::ifstream file(path, std::ios::binary);
  std::string jpeg{std::istreambuf_iterator<char>(file),
                   std::istreambuf_iterator<char>()};
  std::remove(path);
  return jpeg;
}

std::string WithPrecision(std::string jpeg, int bits) {
  // The baseline frame header: FF C0, two bytes of length, the precision.
  const size_t sof = jpeg.find("\xFF\xC0");
  // A picture without the FF C0 marker comes back unchanged.
  if (sof != std::string::npos && sof + 4 < jpeg.size()) {
    jpeg[sof + 4] = static_cast<char>(bits);
  }
  return jpeg;
}

}  // namespace lensmod::testing
