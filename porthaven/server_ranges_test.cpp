// Byte ranges from the real Porthaven program over real sockets on
// loopback: what a video player or a download tool asks for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "porthaven/testing/digest_test_support.h"
#include "porthaven/testing/http_test_client.h"
#include "porthaven/testing/porthaven_process.h"
#include "porthaven/validators.h"
#include "tests/support/waiting.h"

namespace porthaven::testing {
namespace {

constexpr std::size_t kClipSize = 70000;

// Every byte value, shifted by `seed`: a part taken from the wrong place,
// or from another version, does not compare equal.
std::string Clip(std::size_t size, char seed) {
  std::string bytes;
  bytes.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes.push_back(static_cast<char>((i * 7 + i / 251) + seed));
  }
  return bytes;
}

std::string Line(const std::string& name, const std::string& value) {
  return name + ": " + value + "\r\n";
}

class PorthavenRangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_.Write("public_html/index.html", "<html></html>");
    install_.Write("public_html/clip.mp4", Clip(kClipSize, 0));
  }

  void Start() {
    port_ = FreePort();
    process_ = std::make_unique<PorthavenProcess>(
        install_, std::vector<std::string>{"127.0.0.1", std::to_string(port_)});
    ASSERT_TRUE(process_->serving()) << process_->Wait().err;
  }

  std::string RequestText(const std::string& method, const std::string& target,
                          const std::string& headers = "") {
    return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
           headers + "\r\n";
  }

  // Replaces the clip by renaming a new version over it, with the same size
  // and modification time: only the validators that name the file itself
  // tell the versions apart.
  void ReplaceClip(const std::string& content) {
    const std::string path = install_.Path("public_html/clip.mp4");
    struct stat old {};
    ASSERT_EQ(stat(path.c_str(), &old), 0);
    install_.Write("public_html/clip.mp4.new", content);
    const timespec times[2] = {old.st_mtim, old.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, (path + ".new").c_str(), times, 0), 0);
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
  }

  PorthavenInstall install_;
  int port_ = 0;
  std::unique_ptr<PorthavenProcess> process_;
};

TEST_F(PorthavenRangesTest, AnswersRangesOnOneConnection) {
  Start();
  const std::string clip = Clip(kClipSize, 0);
  const std::string size = std::to_string(kClipSize);
  // The date is served once the second of the file's last change is over.
  std::string date;
  ASSERT_TRUE(oculix::testing::WaitUntil([&] {
    const auto head = Request(port_, "HEAD", "/clip.mp4");
    if (head) date = head->Header("last-modified");
    return !date.empty();
  }));
  const auto first = Request(port_, "GET", "/clip.mp4");
  ASSERT_TRUE(first);
  const std::string tag = first->Header("etag");
  ASSERT_FALSE(tag.empty());
  const std::string earlier =
      HttpDate(*ParseHttpDate(date) - 1);  // another version's date

  const std::string firstHundred = Line("Range", "bytes=0-99");
  struct Case {
    std::string name;
    std::string method;
    std::string headers;
    int status;
    std::string contentRange;  // empty: none sent
    std::size_t first;         // the body: `length` bytes of the clip
    std::size_t length;
  };
  const Case cases[] = {
      {"no range", "GET", "", 200, "", 0, kClipSize},
      {"first bytes", "GET", firstHundred, 206, "bytes 0-99/" + size, 0, 100},
      {"what a player asks first", "GET", Line("Range", "bytes=0-"), 206,
       "bytes 0-69999/" + size, 0, kClipSize},
      {"open range", "GET", Line("Range", "bytes=69500-"), 206,
       "bytes 69500-69999/" + size, 69500, 500},
      {"suffix", "GET", Line("Range", "bytes=-500"), 206,
       "bytes 69500-69999/" + size, 69500, 500},
      {"end past the end", "GET", Line("Range", "bytes=69990-80000"), 206,
       "bytes 69990-69999/" + size, 69990, 10},
      {"overlapping ranges joined", "GET",
       Line("Range", "bytes=1000-1999,1500-2499"), 206,
       "bytes 1000-2499/" + size, 1000, 1500},
      {"ranges apart: the whole file", "GET", Line("Range", "bytes=0-0,-1"),
       200, "", 0, kClipSize},
      {"unreadable: ignored", "GET", Line("Range", "bytes=99-0"), 200, "", 0,
       kClipSize},
      {"another unit: ignored", "GET", Line("Range", "lines=0-9"), 200, "", 0,
       kClipSize},
      {"If-Range with its tag", "GET", firstHundred + Line("If-Range", tag),
       206, "bytes 0-99/" + size, 0, 100},
      {"If-Range with a stale tag", "GET",
       firstHundred + Line("If-Range", "\"stale\""), 200, "", 0, kClipSize},
      {"If-Range with its tag made weak", "GET",
       firstHundred + Line("If-Range", "W/" + tag), 200, "", 0, kClipSize},
      {"If-Range with its date", "GET", firstHundred + Line("If-Range", date),
       206, "bytes 0-99/" + size, 0, 100},
      {"If-Range with another date", "GET",
       firstHundred + Line("If-Range", earlier), 200, "", 0, kClipSize},
      {"If-Range without a range", "GET", Line("If-Range", "\"stale\""), 200,
       "", 0, kClipSize},
      // HEAD tells the whole file's length, and that ranges are taken.
      {"HEAD", "HEAD", "", 200, "", 0, kClipSize},
      {"HEAD with a range", "HEAD", firstHundred, 200, "", 0, kClipSize},
  };
  HttpConnection connection(port_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connection.Send(RequestText(c.method, "/clip.mp4", c.headers));
    // A body longer or shorter than announced garbles the next response.
    const auto response = connection.Read(c.method == "HEAD");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->Header("accept-ranges"), "bytes");
    EXPECT_EQ(response->Header("content-type"), "video/mp4");
    EXPECT_EQ(response->Header("etag"), tag);
    EXPECT_EQ(response->Header("content-range"), c.contentRange);
    EXPECT_EQ(response->Header("content-length"), std::to_string(c.length));
    if (c.method == "GET") {
      EXPECT_EQ(response->body, clip.substr(c.first, c.length));
    }
  }

  // Nothing in the file: 416 with the size, on the same connection.
  for (const std::string range :
       {"bytes=70000-", "bytes=70000-70010", "bytes=-0"}) {
    SCOPED_TRACE(range);
    connection.Send(RequestText("GET", "/clip.mp4", Line("Range", range)));
    const auto refused = connection.Read();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 416);
    EXPECT_EQ(refused->Header("content-range"), "bytes */" + size);
    EXPECT_EQ(refused->body.find(clip.substr(0, 16)), std::string::npos);
  }

  // A client that holds the file is told so before any range.
  connection.Send(RequestText("GET", "/clip.mp4",
                              firstHundred + Line("If-None-Match", tag)));
  const auto cached = connection.Read();
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->status, 304);
  EXPECT_EQ(cached->Header("content-range"), "");
}

TEST_F(PorthavenRangesTest, RangesOfEveryServedFileAndOfNoneElse) {
  install_.Write("public_html/empty.txt", "");
  Start();
  const auto page = Request(port_, "GET", "/", Line("Range", "bytes=6-"));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 206);
  EXPECT_EQ(page->body, "</html>");
  EXPECT_EQ(page->Header("content-type"), "text/html");

  // An empty file has no byte to name: the header is ignored.
  const auto empty =
      Request(port_, "GET", "/empty.txt", Line("Range", "bytes=0-"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 200);
  EXPECT_EQ(empty->body, "");

  // Refusals stay refusals.
  for (const std::string target : {"/missing.mp4", "/.hidden", "/clip.mp4"}) {
    SCOPED_TRACE(target);
    const auto refused = Request(port_, target == "/clip.mp4" ? "POST" : "GET",
                                 target, Line("Range", "bytes=0-9"));
    ASSERT_TRUE(refused);
    EXPECT_GE(refused->status, 400);
    EXPECT_EQ(refused->Header("content-range"), "");
  }
}

TEST_F(PorthavenRangesTest, PasswordComesBeforeAnyRange) {
  ASSERT_EQ(RunPorthaven(install_, {"--passwd", "alice"}, "pw\n").exitCode, 0);
  Start();
  const std::string clip = Clip(kClipSize, 0);
  for (const std::string range : {"bytes=0-99", "bytes=70000-", "bytes=9-0"}) {
    SCOPED_TRACE(range);
    const auto refused =
        Request(port_, "GET", "/clip.mp4", Line("Range", range));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(refused->Header("content-range"), "");
    EXPECT_EQ(refused->body.find(clip.substr(0, 16)), std::string::npos);
  }
  const auto challenge = Request(port_, "GET", "/clip.mp4");
  ASSERT_TRUE(challenge);
  DigestAnswer answer;
  answer.user = "alice";
  answer.password = "pw";
  answer.uri = "/clip.mp4";
  const auto granted =
      Request(port_, "GET", "/clip.mp4",
              Line("Range", "bytes=100-199") +
                  Line("Authorization",
                       DigestAuthorization(
                           challenge->Header("www-authenticate"), answer)));
  ASSERT_TRUE(granted);
  EXPECT_EQ(granted->status, 206);
  EXPECT_EQ(granted->body, clip.substr(100, 100));
}

// A player fetching a clip in parts while the clip is replaced must never
// splice the new version onto the old one.
TEST_F(PorthavenRangesTest, FileReplacedBetweenTwoRangesIsNeverSpliced) {
  Start();
  const auto first =
      Request(port_, "GET", "/clip.mp4", Line("Range", "bytes=0-99"));
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 206);
  const std::string tag = first->Header("etag");

  ReplaceClip(Clip(kClipSize, 9));
  const auto second =
      Request(port_, "GET", "/clip.mp4",
              Line("Range", "bytes=100-199") + Line("If-Range", tag));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);
  EXPECT_EQ(second->Header("content-range"), "");
  EXPECT_EQ(second->body, Clip(kClipSize, 9));
  EXPECT_NE(second->Header("etag"), tag);
}

// A part being sent is read from the file opened for it, whatever is
// renamed over its name meanwhile.
TEST_F(PorthavenRangesTest, PartInFlightStaysTheVersionItBeganWith) {
  // Far more than the two sockets' buffers hold (a few MiB each at most),
  // so most of it is read from the file after the replacement.
  constexpr std::size_t kLarge = 24 * 1024 * 1024;
  const std::string old = Clip(kLarge, 0);
  install_.Write("public_html/clip.mp4", old);
  Start();
  HttpConnection connection(port_);
  ASSERT_TRUE(connection.connected());
  connection.Send(RequestText("GET", "/clip.mp4", Line("Range", "bytes=10-")));
  // The answer has begun once its first bytes are here.
  char peek[64];
  ASSERT_GT(recv(connection.fd(), peek, sizeof peek, MSG_PEEK), 0);
  ReplaceClip(Clip(kLarge, 9));
  const auto response = connection.Read();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 206);
  EXPECT_EQ(response->body.size(), kLarge - 10);
  EXPECT_TRUE(response->body == old.substr(10));
}

}  // namespace
}  // namespace porthaven::testing
