// The real oculix starting the real web server: it knows whether Porthaven
// serves the address and port of its settings, and says so when not.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/installation.h"
#include "tests/support/test_folder.h"

namespace oculix {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::TestFolder;

// A loopback port that this test listens on itself, as another program
// would, for as long as it lives.
class HeldPort {
 public:
  HeldPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(fd_, 4) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~HeldPort() { close(fd_); }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// Runs oculix without modules: start-up, the web server included, then the
// end with code 1 as no module loads.
testing::ProgramRun RunOculix(const TestFolder& folder,
                              const std::string& settings) {
  folder.Write("oculix.ini", settings);
  return testing::RunInstalled(folder, "oculix");
}

std::vector<std::string> LinesWith(const std::string& text,
                                   const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : testing::Lines(text)) {
    if (line.find(part) != std::string::npos) found.push_back(line);
  }
  return found;
}

TEST(WebServerEndToEnd, AServerThatCannotServeIsToldInOneLineWithItsReason) {
  HeldPort held;
  ASSERT_GT(held.port(), 0);
  const std::string port = std::to_string(held.port());
  struct Case {
    const char* name;
    std::string settings;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"port held by another program", "PORTHAVEN(127.0.0.1," + port + ")",
       "cannot listen on 127.0.0.1:" + port +
           ": the port is already in use by another program"},
      {"bad port text", "PORTHAVEN(127.0.0.1,80a)",
       "bad port \"80a\": expected a number from 1 to 65535"},
      {"address of no interface", "PORTHAVEN(192.0.2.1," + port + ")",
       "cannot listen on 192.0.2.1:" + port},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder folder;
    testing::MakeInstallation(folder, "");
    testing::RealPorthaven server(folder);
    const testing::ProgramRun run = RunOculix(folder, c.settings);
    EXPECT_EQ(run.exitCode, 1);
    const auto told = LinesWith(run.err, "web server");
    ASSERT_EQ(told.size(), 1u) << run.err;
    EXPECT_THAT(told[0], HasSubstr("oculix: the web server does not serve " +
                                   c.settings +
                                   " of oculix.ini, so nobody sees the "
                                   "page: " +
                                   c.reason));
    // Porthaven's own words come once, in that line.
    EXPECT_THAT(run.err, Not(HasSubstr("\nPorthaven:")));
    EXPECT_FALSE(run.err.starts_with("Porthaven:")) << run.err;
    EXPECT_FALSE(folder.Exists("Porthaven/Porthaven.serving"));
  }
}

// Blanks around the port are no part of it: the server serves it, and
// oculix has nothing to say of it.
TEST(WebServerEndToEnd, ABlankAfterTheCommaStillServesThatPort) {
  TestFolder folder;
  testing::MakeInstallation(folder, "");
  testing::RealPorthaven server(folder);
  const std::string port = std::to_string(testing::FreeLoopbackPort());
  const testing::ProgramRun run =
      RunOculix(folder, "PORTHAVEN(127.0.0.1, " + port + ")\n");
  EXPECT_EQ(run.exitCode, 1);  // no modules
  EXPECT_THAT(run.err, Not(HasSubstr("web server"))) << run.err;
  ASSERT_TRUE(folder.Exists("Porthaven/Porthaven.serving"));
  EXPECT_EQ(folder.Read("Porthaven/Porthaven.serving"),
            "http://127.0.0.1:" + port + "/\n");
  const int pid = std::stoi(folder.Read("Porthaven/Porthaven.pid"));
  EXPECT_EQ(kill(pid, 0), 0);

  // Started again with the same settings, it is told the server serves
  // already, and says nothing either.
  const testing::ProgramRun again =
      RunOculix(folder, "PORTHAVEN( 127.0.0.1 ,\t" + port + " )\n");
  EXPECT_THAT(again.err, Not(HasSubstr("does not serve"))) << again.err;
  EXPECT_EQ(std::stoi(folder.Read("Porthaven/Porthaven.pid")), pid);
}

}  // namespace
}  // namespace oculix
