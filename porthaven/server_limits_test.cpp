// The server's bounds on a real loopback port, in this process, with small
// limits: header deadlines, shedding under a crowd of addresses, and
// requests that frame themselves two ways.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "porthaven/server.h"
#include "porthaven/testing/http_test_client.h"
#include "tests/support/test_folder.h"

namespace porthaven::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Whether the server ended `fd`'s connection within `bound`, while
// `trickle` sends one byte every `every` to keep it from falling silent.
bool EndedWithin(int fd, Clock::duration bound, bool trickle,
                 std::chrono::milliseconds every) {
  const auto deadline = Clock::now() + bound;
  while (Clock::now() < deadline) {
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(every.count())) > 0) {
      char byte;
      if (recv(fd, &byte, 1, MSG_DONTWAIT) <= 0) return true;
    } else if (trickle && send(fd, "a", 1, MSG_NOSIGNAL) != 1) {
      return true;
    }
  }
  return false;
}

class ServerLimitsTest : public ::testing::Test {
 protected:
  void Start(const ServerLimits& limits) {
    folder_.Write("public_html/index.html", "page");
    handler_ = std::make_unique<RequestHandler>(
        folder_.path() + "/public_html", folder_.path() + "/.htpasswd",
        "secret", [] { return std::uint64_t{0}; }, [](const std::string&) {});
    ServerSettings settings;
    port_ = FreePort();
    settings.where = {"127.0.0.1", port_};
    settings.limits = limits;
    std::string error;
    server_ = Server::Start(settings, handler_.get(), &error);
    ASSERT_TRUE(server_) << error;
  }

  // Waits until the server has taken `count` connections in.
  void AwaitOpen(std::size_t count) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (server_->openConnections() < count && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GE(server_->openConnections(), count);
  }

  oculix::testing::TestFolder folder_;
  std::unique_ptr<RequestHandler> handler_;
  std::unique_ptr<Server> server_;
  int port_ = 0;
};

// A request that trickles its headers in never gets past the deadline,
// though it never falls silent; a viewer's whole request is answered.
TEST_F(ServerLimitsTest, HeadersTricklingInAreCutOffAtTheirDeadline) {
  const ServerLimits limits{.connections = {.capacity = 64, .perAddress = 16},
                            .requests = {.headerDeadlineMs = 300}};
  Start(limits);
  // Taken before connecting: the server's deadline runs from its accept,
  // which a slow test thread cannot place before this.
  const auto began = Clock::now();
  HttpConnection slow(port_, "127.0.0.2");
  ASSERT_TRUE(slow.connected());
  slow.Send("GET / HTTP/1.1\r\nHost: x\r\nX-Slow: ");
  // A byte every 50 ms keeps the connection from ever falling silent, so
  // only the deadline can end it; the bound is only there to end the test.
  EXPECT_TRUE(EndedWithin(slow.fd(), std::chrono::seconds(30), true,
                          std::chrono::milliseconds(50)));
  EXPECT_GE(Clock::now() - began,
            std::chrono::milliseconds(limits.requests.headerDeadlineMs));

  const auto page = Request(port_, "GET", "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
}

// Two addresses fill the server with slow requests: a viewer from a third
// is still served, and the room is made from the crowd, not from the
// viewer's own waiting connection.
TEST_F(ServerLimitsTest, ACrowdOfAddressesIsShedForAViewer) {
  Start({.connections = {.capacity = 24, .perAddress = 20},
         .requests = {.headerDeadlineMs = 60000}});
  std::vector<std::unique_ptr<HttpConnection>> crowd;
  for (const char* from : {"127.0.0.2", "127.0.0.3"}) {
    for (int i = 0; i < 12; ++i) {
      crowd.push_back(std::make_unique<HttpConnection>(port_, from));
      ASSERT_TRUE(crowd.back()->connected());
      crowd.back()->Send("GET / HTTP/1.1\r\nHost: x\r\nX-Slow: a");
    }
  }
  AwaitOpen(21);
  // The viewer keeps a connection open that has not asked yet, as
  // browsers do, and then fetches on another.
  HttpConnection viewerIdle(port_);
  ASSERT_TRUE(viewerIdle.connected());
  for (int fetch = 0; fetch < 5; ++fetch) {
    SCOPED_TRACE(fetch);
    HttpConnection viewer(port_);
    viewer.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    const auto page = viewer.Read();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "page");
  }
  viewerIdle.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  const auto late = viewerIdle.Read();
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 200);
  // The crowd's shed connections (at least the three beyond the room) are
  // shut down at once, before the viewer's answer was sent: their end is
  // there to read now.
  std::size_t shed = 0;
  for (const auto& connection : crowd) {
    pollfd readable{connection->fd(), POLLIN, 0};
    char byte;
    if (poll(&readable, 1, 0) > 0 &&
        recv(connection->fd(), &byte, 1, MSG_DONTWAIT) <= 0) {
      ++shed;
    }
  }
  EXPECT_GE(shed, 3u);
}

// Requests that could be read two ways are refused and their connection
// closed, so no byte of them is taken as a request of its own.
TEST_F(ServerLimitsTest, RefusesAmbiguousRequests) {
  Start({.connections = {.capacity = 64, .perAddress = 16}, .requests = {}});
  const struct {
    const char* name;
    std::string raw;
    int status;
    bool closed;  // where the request's end is in doubt
  } cases[] = {
      {"two lengths",
       "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: "
       "40\r\n\r\nGET /index.html HTTP/1.1\r\nHost: x\r\n\r\n",
       400, true},
      {"blank before the colon",
       "GET / HTTP/1.1\r\nHost: x\r\nContent-Length : 40\r\n\r\nGET "
       "/index.html HTTP/1.1\r\nHost: x\r\n\r\n",
       400, true},
      {"length and chunks",
       "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nTransfer-Encoding: "
       "chunked\r\n\r\n0\r\n\r\n",
       400, true},
      {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", 400, false},
      {"HTTP/1.0 without Host", "GET / HTTP/1.0\r\n\r\n", 200, false},
      {"plain", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 200, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpConnection connection(port_);
    connection.Send(c.raw);
    const auto response = connection.Read();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    if (c.closed) {
      EXPECT_TRUE(connection.ClosedByServer());
    }
  }
}

}  // namespace
}  // namespace porthaven::testing
