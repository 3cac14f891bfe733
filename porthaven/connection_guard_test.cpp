#include "porthaven/connection_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace porthaven {
namespace {

using Socket = ConnectionGuard::Socket;

// Header deadlines of a second.
ServerLimits Limits(std::size_t capacity, std::size_t perAddress) {
  return {.connections = {.capacity = capacity, .perAddress = perAddress},
          .requests = {.headerDeadlineMs = 1000}};
}

class ConnectionGuardTest : public ::testing::Test {
 protected:
  // Capacity 16: shedding begins above 14.
  ConnectionGuard guard_{Limits(16, 10), [this] { return now_; },
                         [this](Socket socket) { ended_.push_back(socket); }};
  std::uint64_t now_ = 5000;
  std::vector<Socket> ended_;
};

// Whatever trickles in, a request's headers have a deadline from the
// moment its connection opened or its previous response was done.
TEST_F(ConnectionGuardTest, EndsRequestsWhoseHeadersMissTheirDeadline) {
  ASSERT_TRUE(guard_.Opened(1, "a"));  // trickles a header byte now and then
  now_ += 400;
  ASSERT_TRUE(guard_.Opened(2, "a"));  // sends its headers and is answered
  guard_.HeadersDone(2);
  ASSERT_TRUE(guard_.Opened(3, "b"));  // kept alive between requests
  guard_.HeadersDone(3);
  now_ += 500;
  guard_.ResponseDone(3);

  now_ += 99;  // 999 ms after the first opened
  EXPECT_EQ(guard_.Sweep(), 0u);
  now_ += 1;
  EXPECT_EQ(guard_.Sweep(), 1u);
  EXPECT_EQ(ended_, std::vector<Socket>{1});
  // Being answered has no header deadline (the silence timeout is the
  // library's); waiting for the next request has a new one.
  now_ += 5000;
  EXPECT_EQ(guard_.Sweep(), 1u);
  EXPECT_EQ(ended_, (std::vector<Socket>{1, 3}));
  EXPECT_EQ(guard_.open(), 3u);  // until the server closes them
  guard_.Closed(1);
  guard_.Closed(3);
  EXPECT_EQ(guard_.open(), 1u);
  EXPECT_EQ(guard_.Sweep(), 0u);
}

// Near the capacity each newcomer ends one connection of the address that
// holds the most beyond its share: the one waiting longest for a request,
// one being answered only when none waits. Light addresses keep theirs.
TEST_F(ConnectionGuardTest, ShedsTheFullestAddressLongestWaitingFirst) {
  Socket next = 100;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(guard_.Opened(next++, "crowd"));
    ++now_;
  }
  guard_.HeadersDone(100);  // the oldest is being answered
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(guard_.Opened(next++, "second"));
    ++now_;
  }
  ASSERT_EQ(guard_.sheddingFrom(), 14u);
  EXPECT_TRUE(ended_.empty());

  // A viewer arrives: room is made from the crowd, its oldest waiting one.
  ASSERT_TRUE(guard_.Opened(1, "viewer"));
  EXPECT_EQ(ended_, std::vector<Socket>{101});
  ++now_;
  ASSERT_TRUE(guard_.Opened(next++, "crowd"));
  EXPECT_EQ(ended_, (std::vector<Socket>{101, 102}));
  // The crowd's connections being ended still count until closed; once
  // closed, the crowd is back at its share and the second address, below
  // its share, gives nothing.
  guard_.Closed(101);
  guard_.Closed(102);
  for (Socket s = 103; s < 110; ++s) guard_.HeadersDone(s);
  // The crowd's one waiting connection goes first, though it is its
  // newest; then, none waiting, the one answered longest.
  ASSERT_TRUE(guard_.Opened(2, "viewer"));
  ASSERT_TRUE(guard_.Opened(3, "viewer"));
  EXPECT_EQ(ended_, (std::vector<Socket>{101, 102, 114, 100}));
}

// The server closes shed connections a moment later: meanwhile they do not
// take a newcomer's room.
TEST_F(ConnectionGuardTest, ShedConnectionsStillClosingLeaveRoomForAViewer) {
  // No bound per address here: one address fills the server.
  ConnectionGuard guard{Limits(16, 100), [this] { return now_; },
                        [this](Socket socket) { ended_.push_back(socket); }};
  Socket next = 100;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(guard.Opened(next++, "crowd"));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(guard.Opened(next++, "second"));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(guard.Opened(next++, "crowd"));
  ASSERT_EQ(ended_.size(), 4u);
  ASSERT_EQ(guard.open(), 18u);  // above the capacity of 16
  EXPECT_TRUE(guard.Opened(1, "viewer"));
  EXPECT_EQ(ended_.size(), 5u);
  for (const Socket socket : ended_) EXPECT_GE(socket, 100);
}

TEST_F(ConnectionGuardTest, RefusesAnAddressAtItsBound) {
  for (Socket s = 0; s < 10; ++s) ASSERT_TRUE(guard_.Opened(s, "a"));
  EXPECT_FALSE(guard_.Opened(10, "a"));
  EXPECT_TRUE(guard_.Opened(11, "b"));
  guard_.Closed(0);
  EXPECT_TRUE(guard_.Opened(12, "a"));
  EXPECT_TRUE(ended_.empty());
}

// A socket number the server reuses after a close it never reported is a
// new connection, not the old one.
TEST_F(ConnectionGuardTest, ASocketOpenedAgainIsANewConnection) {
  ASSERT_TRUE(guard_.Opened(7, "a"));
  now_ += 900;
  ASSERT_TRUE(guard_.Opened(7, "b"));
  EXPECT_EQ(guard_.open(), 1u);
  now_ += 900;
  EXPECT_EQ(guard_.Sweep(), 0u);
  now_ += 100;
  EXPECT_EQ(guard_.Sweep(), 1u);
}

}  // namespace
}  // namespace porthaven
