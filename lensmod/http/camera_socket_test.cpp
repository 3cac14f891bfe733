#include "lensmod/http/camera_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "lensmod/testing/loopback_camera.h"

namespace lensmod {
namespace {

using testing::LoopbackCamera;
using Connection = LoopbackCamera::Connection;
using Status = CameraSocket::Status;

std::string PortOf(const std::string& url) {
  const size_t colon = url.rfind(':');
  return url.substr(colon + 1, url.find('/', colon) - colon - 1);
}

class CameraSocketTest : public ::testing::Test {
 protected:
  CameraSocket::Wait Within(int64_t us) const {
    return {stop_, SteadyNowUs() + us};
  }
  // Reads until the status is not kOk; what came is in `received`.
  Status ReadAll(std::string& received, std::string& error) {
    uint8_t buffer[7];  // small: the reads must add up
    for (;;) {
      size_t got = 0;
      const Status status =
          socket_.Read(buffer, sizeof buffer, got, Within(2'000'000), error);
      if (status != Status::kOk) return status;
      EXPECT_GT(got, 0u);
      received.append(reinterpret_cast<char*>(buffer), got);
    }
  }

  std::atomic<bool> stop_{false};
  CameraSocket socket_;
};

TEST_F(CameraSocketTest, SendsTheRequestAndReadsTheAnswerToItsEnd) {
  LoopbackCamera camera([](int, Connection& c) {
    c.Send("HTTP/1.0 200 OK\r\n\r\nthe picture bytes");
  });
  std::string error;
  ASSERT_EQ(socket_.Connect("127.0.0.1", PortOf(camera.url()),
                            Within(2'000'000), error),
            Status::kOk)
      << error;
  EXPECT_TRUE(socket_.IsOpen());
  const std::string request = "GET / HTTP/1.1\r\n\r\n";
  ASSERT_EQ(
      socket_.Write(request.data(), request.size(), Within(2'000'000), error),
      Status::kOk)
      << error;
  std::string received;
  EXPECT_EQ(ReadAll(received, error), Status::kClosed) << error;
  EXPECT_EQ(received, "HTTP/1.0 200 OK\r\n\r\nthe picture bytes");
  socket_.Close();
  EXPECT_FALSE(socket_.IsOpen());
}

TEST_F(CameraSocketTest, WaitsEndAtTheDeadlineOrTheStop) {
  LoopbackCamera silent([](int, Connection& c) {
    while (!c.stopping() && c.Send("")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::string error;
  ASSERT_EQ(socket_.Connect("127.0.0.1", PortOf(silent.url()),
                            Within(2'000'000), error),
            Status::kOk);
  uint8_t byte = 0;
  size_t got = 0;
  EXPECT_EQ(socket_.Read(&byte, 1, got, Within(150'000), error),
            Status::kTimedOut);
  EXPECT_EQ(got, 0u);
  stop_ = true;
  // A stop request ends the wait however far the deadline is.
  EXPECT_EQ(socket_.Read(&byte, 1, got, Within(60'000'000), error),
            Status::kStopped);
  EXPECT_EQ(socket_.Connect("127.0.0.1", PortOf(silent.url()),
                            Within(60'000'000), error),
            Status::kStopped);
  EXPECT_FALSE(socket_.IsOpen());
}

TEST_F(CameraSocketTest, ARefusedConnectionCarriesTheSystemsReason) {
  std::string error;
  EXPECT_EQ(socket_.Connect("127.0.0.1", "1", Within(5'000'000), error),
            Status::kFailed);
  EXPECT_EQ(error, "Connection refused");
  EXPECT_FALSE(socket_.IsOpen());
}

// A port past 65535 must not wrap onto another service (99999 would reach
// 34463), nor 0 mean "any".
TEST_F(CameraSocketTest, RefusesPortsOutsideOneTo65535) {
  LoopbackCamera camera([](int, Connection&) {});
  const long listening = std::stol(PortOf(camera.url()));
  for (const std::string& port :
       {std::to_string(listening + 65536), std::string("0"), std::string(""),
        std::string("-1"), std::string("80x"), std::string("000080000")}) {
    std::string error;
    EXPECT_EQ(socket_.Connect("127.0.0.1", port, Within(5'000'000), error),
              Status::kFailed)
        << port;
    EXPECT_EQ(error, "the port \"" + port + "\" is no TCP port (1 to 65535)");
    EXPECT_FALSE(socket_.IsOpen());
  }
}

}  // namespace
}  // namespace lensmod
