#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/posix/posix_platform.h"

namespace oculix {
namespace {

// Captures standard error at the file descriptor.
std::string StandardErrorOf(const std::function<void()>& action) {
  std::fflush(stderr);
  char name[] = "/tmp/oculix-stderr-XXXXXX";
  const int fd = mkstemp(name);
  const int saved = dup(STDERR_FILENO);
  dup2(fd, STDERR_FILENO);
  close(fd);
  action();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::ifstream file(name, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(file), {}};
  std::remove(name);
  return text;
}

TEST(MessageBox, WithoutDisplayTheTextGoesToStandardError) {
  struct Case {
    const char* display;  // null: unset
    const char* caption;
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, "", "Oculix cannot establish a movement free view\n"},
      {nullptr, "Oculix",
       "Oculix: Oculix cannot establish a movement free view\n"},
      // A display that cannot be reached: SDL fails, the text still shows.
      {":97", "", "Oculix cannot establish a movement free view\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display != nullptr ? c.display : "no display");
    unsetenv("WAYLAND_DISPLAY");
    if (c.display != nullptr) {
      setenv("DISPLAY", c.display, 1);
    } else {
      unsetenv("DISPLAY");
    }
    PosixPlatform platform;
    const std::string err = StandardErrorOf([&] {
      platform.ShowMessageBox("Oculix cannot establish a movement free view",
                              c.caption);
    });
    // SDL may add its own complaint about the display before our line.
    ASSERT_GE(err.size(), std::string(c.expected).size());
    EXPECT_EQ(err.substr(err.size() - std::string(c.expected).size()),
              c.expected);
  }
}

}  // namespace
}  // namespace oculix
