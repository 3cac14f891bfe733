/*
 * Checks when a file's modification date is sent and honoured, with If-Modified-Since as the only
 * validator. The fixture writes one real file and gives the handler a wall clock that the test
 * sets, so a request can fall inside or after the second of the file's last change without any
 * waiting.
 */
#include "porthaven/request_handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "porthaven/validators.h"
#include "tests/support/test_folder.h"

namespace porthaven {
namespace {

// If-Modified-Since alone, with the date moved on at will.
class RequestHandlerDatesTest : public ::testing::Test {
 protected:
  RequestHandlerDatesTest() { folder_.Write("public_html/cap.jpg", "jpeg"); }

  Reply Get(const std::map<std::string, std::string>& headers) {
    Request request;
    request.method = "GET";
    request.target = "/cap.jpg";
    request.client = "127.0.0.1";
    // The result points into the caller's map, which must outlive the Answer call; names match
    // only in the exact case asked for.
    request.header = [&headers](const char* name) -> const char* {
      const auto found = headers.find(name);
      return found == headers.end() ? nullptr : found->second.c_str();
    };
    return handler_.Answer(request);
  }

  static std::string HeaderOf(const Reply& reply, const std::string& name) {
    for (const auto& [key, value] : reply.headers) {
      if (key == name) return value;
    }
    return {};
  }

  std::time_t ChangedSecond() {
    struct stat status {};
    EXPECT_EQ(stat((folder_.path() + "/public_html/cap.jpg").c_str(), &status),
              0);
    // The later time counts: a modification at 100 with a status change at 105 gives 105.
    return std::max(status.st_mtim.tv_sec, status.st_ctim.tv_sec);
  }

  oculix::testing::TestFolder folder_;
  // Read through the handler's clock lambda, so assigning it moves the date without a new handler.
  std::time_t now_ = 0;
  RequestHandler handler_{folder_.path() + "/public_html",
                          folder_.path() + "/.htpasswd",
                          "secret",
                          [] { return std::uint64_t{0}; },
                          [](const std::string&) {},
                          [this] { return now_; }};
};

TEST_F(RequestHandlerDatesTest,
       DateIsServedAndHonouredOnlyOnceItsSecondIsOver) {
  const std::time_t changed = ChangedSecond();
  now_ = changed;
  const Reply fresh = Get({});
  EXPECT_EQ(fresh.status, 200);
  EXPECT_EQ(HeaderOf(fresh, "Last-Modified"), "");
  // The file could change again within this second and keep the same date, so even an exact match
  // gets the whole file.
  EXPECT_EQ(Get({{"If-Modified-Since", HttpDate(changed)}}).status, 200);

  now_ = changed + 1;
  const Reply settled = Get({});
  EXPECT_EQ(HeaderOf(settled, "Last-Modified"), HttpDate(changed));
  EXPECT_EQ(HeaderOf(settled, "ETag"), HeaderOf(fresh, "ETag"));
  const Reply cached =
      Get({{"If-Modified-Since", HeaderOf(settled, "Last-Modified")}});
  EXPECT_EQ(cached.status, 304);
  EXPECT_EQ(Get({{"If-Modified-Since", HttpDate(changed - 1)}}).status, 200);
}

}  // namespace
}  // namespace porthaven
