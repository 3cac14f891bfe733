/*
 * Runs CheckListenAddress over two tables, one of pairs that must be accepted and one of pairs
 * that must be refused with a given phrase in the error. Each loop puts its pair into the trace,
 * so a failure names the row it came from.
 */
#include "porthaven/listen_address.h"

#include <gtest/gtest.h>

namespace porthaven {
namespace {

TEST(PorthavenListenAddressTest, AcceptsIpv4AndPortsInRange) {
  const struct {
    std::string address, port;
    int expected;
  } cases[] = {
      {"127.0.0.1", "8080", 8080},
      {"0.0.0.0", "80", 80},
      {"192.168.1.20", "1", 1},
      {"10.0.0.1", "65535", 65535},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address + " " + c.port);
    const ListenAddressCheck check = CheckListenAddress(c.address, c.port);
    // An assertion that leaves the test, because the lines below dereference the value.
    ASSERT_TRUE(check.value) << check.error;
    EXPECT_EQ(check.value->address, c.address);
    EXPECT_EQ(check.value->port, c.expected);
  }
}

TEST(PorthavenListenAddressTest, RefusesWithTheReason) {
  // Each row has one bad argument, so the phrase shows which check refused it. "[::]" stops at the
  // colon, "65536" has five digits but is out of range, and "99999999999" is too long to be
  // converted at all.
  const struct {
    std::string address, port, reason;
  } cases[] = {
      {"", "8080", "bad address"},
      {"127.0.0", "8080", "bad address"},
      {"127.0.0.1.1", "8080", "bad address"},
      {"256.0.0.1", "8080", "bad address"},
      {"localhost", "8080", "bad address"},
      {" 127.0.0.1", "8080", "bad address"},
      {"::1", "8080", "IPv6 is not supported"},
      {"[::]", "8080", "IPv6 is not supported"},
      {"127.0.0.1", "", "bad port"},
      {"127.0.0.1", "0", "bad port"},
      {"127.0.0.1", "65536", "bad port"},
      {"127.0.0.1", "99999999999", "bad port"},
      {"127.0.0.1", "-80", "bad port"},
      {"127.0.0.1", "80s", "bad port"},
      {"127.0.0.1", "8 0", "bad port"},
  };
  for (const auto& c : cases) {
    // The quotes make an empty argument or a leading space visible.
    SCOPED_TRACE("\"" + c.address + "\" \"" + c.port + "\"");
    const ListenAddressCheck check = CheckListenAddress(c.address, c.port);
    EXPECT_FALSE(check.value);
    EXPECT_NE(check.error.find(c.reason), std::string::npos) << check.error;
  }
}

}  // namespace
}  // namespace porthaven
