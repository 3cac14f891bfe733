/*
 * Runs IsAmbiguous over a table of header lists, each with the expected answer. The harmless cases
 * matter as much as the refused ones, since ordinary requests must still get through.
 */
#include "porthaven/request_framing.h"

#include <gtest/gtest.h>

namespace porthaven {
namespace {

TEST(PorthavenRequestFramingTest, RefusesHeadersThatFrameARequestTwoWays) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // A new case needs just a row here. The repeated equal length shows that repetition alone is
  // allowed, and its mixed spelling that names match in either case.
  const struct {
    const char* name;
    Headers headers;
    bool ambiguous;
  } cases[] = {
      {"none", {}, false},
      {"one length", {{"Host", "x"}, {"Content-Length", "5"}}, false},
      {"the same length twice",
       {{"Content-Length", "5"}, {"content-length", "5"}},
       false},
      {"two lengths", {{"Content-Length", "5"}, {"Content-Length", "7"}}, true},
      {"two lengths, other case",
       {{"content-length", "0"}, {"CONTENT-LENGTH", "40"}},
       true},
      {"a list of lengths", {{"Content-Length", "5, 7"}}, true},
      {"length and chunks",
       {{"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}},
       true},
      {"blank before the colon", {{"Content-Length ", "5"}}, true},
      {"tab before the colon", {{"Host\t", "x"}}, true},
      {"blank inside a name", {{"X Forwarded", "1"}}, true},
      {"empty name", {{"", "x"}}, true},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, as the rows share one expectation.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsAmbiguous(c.headers), c.ambiguous);
  }
}

}  // namespace
}  // namespace porthaven
