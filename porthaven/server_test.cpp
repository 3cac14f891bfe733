// The real Porthaven program over real sockets on loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "porthaven/testing/digest_test_support.h"
#include "porthaven/testing/http_test_client.h"
#include "porthaven/testing/porthaven_process.h"
#include "porthaven/validators.h"

namespace porthaven::testing {
namespace {

namespace fs = std::filesystem;

const std::string kPage = "<html><body><img src=\"cap.jpg\"></body></html>";

// Bytes of a JPEG start, then every byte value: a body that survives only
// when sent unchanged.
std::string Snapshot(char seed) {
  std::string bytes = "\xFF\xD8\xFF\xE0";
  for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>(i + seed));
  return bytes;
}

// The Authorization header line answering `challenge` for `uri`.
std::string AuthorizationLine(const std::string& challenge,
                              const std::string& password,
                              const std::string& uri,
                              const std::string& count = "00000001") {
  DigestAnswer answer;
  answer.user = "alice";
  answer.password = password;
  answer.uri = uri;
  answer.count = count;
  return "Authorization: " + DigestAuthorization(challenge, answer) + "\r\n";
}

class PorthavenServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_.Write("public_html/index.html", kPage);
    install_.Write("public_html/cap.jpg", Snapshot(0));
  }

  // Starts Porthaven on a free loopback port.
  void Start() {
    port_ = FreePort();
    process_ = std::make_unique<PorthavenProcess>(
        install_, std::vector<std::string>{"127.0.0.1", std::to_string(port_)});
    ASSERT_TRUE(process_->serving()) << process_->Wait().err;
  }

  std::optional<HttpResponse> Get(const std::string& target,
                                  const std::string& headers = "") {
    return Request(port_, "GET", target, headers);
  }

  std::string RequestLine(const std::string& method, const std::string& target,
                          const std::string& headers = "") {
    return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
           headers + "\r\n";
  }

  PorthavenInstall install_;
  int port_ = 0;
  std::unique_ptr<PorthavenProcess> process_;
};

TEST_F(PorthavenServerTest,
       ServesPageAndSnapshotWithValidatorsOnOneConnection) {
  Start();
  struct Case {
    std::string target;
    std::string contentType;
    std::string body;
  };
  const Case cases[] = {
      {"/", "text/html", kPage},
      {"/index.html", "text/html", kPage},
      {"/cap.jpg", "image/jpeg", Snapshot(0)},
      {"/cap.jpg?t=12345", "image/jpeg", Snapshot(0)},
  };
  HttpConnection connection(port_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    connection.Send(RequestLine("GET", c.target));
    const auto full = connection.Read();
    ASSERT_TRUE(full);
    EXPECT_EQ(full->status, 200);
    EXPECT_EQ(full->Header("content-type"), c.contentType);
    EXPECT_EQ(full->Header("cache-control"), "no-cache");
    EXPECT_EQ(full->Header("content-length"), std::to_string(c.body.size()));
    EXPECT_EQ(full->body, c.body);
    const std::string tag = full->Header("etag");
    ASSERT_FALSE(tag.empty());

    // HEAD: the same headers and no body; the next response on the same
    // connection would be garbled by stray body bytes.
    connection.Send(RequestLine("HEAD", c.target));
    const auto head = connection.Read(/*head=*/true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->Header("etag"), tag);
    EXPECT_EQ(head->Header("content-length"), std::to_string(c.body.size()));

    for (const std::string& condition :
         {"If-None-Match: " + tag + "\r\n",
          "If-None-Match: \"other\", W/" + tag + "\r\n"}) {
      SCOPED_TRACE(condition);
      connection.Send(RequestLine("GET", c.target, condition));
      const auto cached = connection.Read();
      ASSERT_TRUE(cached);
      EXPECT_EQ(cached->status, 304);
      EXPECT_EQ(cached->Header("etag"), tag);
      EXPECT_EQ(cached->Header("cache-control"), "no-cache");
    }
    connection.Send(
        RequestLine("GET", c.target, "If-None-Match: \"stale\"\r\n"));
    const auto changed = connection.Read();
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_EQ(changed->body, c.body);
  }
}

// oculix replaces the snapshot by renaming a new file over it, possibly
// within the same second and with the same size: browsers must still get
// the new picture, whatever validators they send.
TEST_F(PorthavenServerTest, FileReplacedByRenameIsANewVersion) {
  Start();
  const auto first = Get("/cap.jpg");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200);

  struct stat old {};
  ASSERT_EQ(stat(install_.Path("public_html/cap.jpg").c_str(), &old), 0);
  install_.Write("public_html/cap.jpg.new", Snapshot(7));
  const timespec times[2] = {old.st_mtim, old.st_mtim};
  ASSERT_EQ(
      utimensat(AT_FDCWD, install_.Path("public_html/cap.jpg.new").c_str(),
                times, 0),
      0);
  ASSERT_EQ(std::rename(install_.Path("public_html/cap.jpg.new").c_str(),
                        install_.Path("public_html/cap.jpg").c_str()),
            0);

  const auto second = Get(
      "/cap.jpg",
      "If-None-Match: " + first->Header("etag") +
          "\r\nIf-Modified-Since: " + first->Header("last-modified") + "\r\n");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);
  EXPECT_EQ(second->body, Snapshot(7));
  EXPECT_NE(second->Header("etag"), first->Header("etag"));
}

TEST_F(PorthavenServerTest, RefusesEveryWayOutOfTheFolder) {
  install_.Write("../secret.txt", "the secret");
  fs::create_symlink("../../secret.txt", install_.Path("public_html/leak.txt"));
  fs::create_directory_symlink(install_.top(), install_.Path("public_html/up"));
  Start();
  const std::string secretPath = install_.top() + "/secret.txt";
  const std::string targets[] = {
      "/../secret.txt",
      "/../../secret.txt",
      "/%2e%2e/%2e%2e/secret.txt",
      "/%2E%2E%2F%2E%2E%2Fsecret.txt",
      "/..%2f..%2fsecret.txt",
      "/.%2e/.%2e/secret.txt",
      "/x/../../../secret.txt",
      "/..%5c..%5csecret.txt",
      "//" + secretPath,
      secretPath,
      "/leak.txt",
      "/up/secret.txt",
      "http://127.0.0.1:" + std::to_string(port_) + "/../../secret.txt",
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    const auto response = Get(target);
    // A refusal is 403, 404 or 400, or a closed connection; never the file.
    if (response) {
      EXPECT_TRUE(response->status == 403 || response->status == 404 ||
                  response->status == 400)
          << response->status;
      EXPECT_EQ(response->body.find("the secret"), std::string::npos);
    }
  }
  // A link that stays inside the folder is an ordinary name.
  fs::create_symlink("cap.jpg", install_.Path("public_html/alias.jpg"));
  const auto alias = Get("/alias.jpg");
  ASSERT_TRUE(alias);
  EXPECT_EQ(alias->status, 200);
  EXPECT_EQ(alias->body, Snapshot(0));
}

TEST_F(PorthavenServerTest, RefusesFoldersHiddenAndMissingNames) {
  install_.Write("public_html/pictures/old.jpg", Snapshot(3));
  install_.Write("public_html/.cap.jpg.tmp", Snapshot(4));
  install_.Write("public_html/cap.jpg.tmp", Snapshot(5));
  fs::create_directory(install_.Path("public_html/empty"));
  Start();
  const struct {
    std::string target;
    int status;
  } cases[] = {
      {"/pictures", 403},         {"/pictures/", 403},
      {"/empty/", 403},           {"/.cap.jpg.tmp", 404},
      {"/missing.jpg", 404},      {"/cap.jpg/", 404},
      {"/cap.jpg.tmp", 404},      {"/cap.jpg%2etmp", 404},
      {"/pictures/old.jpg", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto response = Get(c.target);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    if (c.status != 200) {
      EXPECT_EQ(response->body.find("old.jpg"), std::string::npos);
    }
  }
}

TEST_F(PorthavenServerTest, AnswersOtherMethodsWith405) {
  Start();
  for (const std::string method :
       {"POST", "PUT", "DELETE", "OPTIONS", "PATCH", "PROPFIND", "MKCOL"}) {
    SCOPED_TRACE(method);
    const auto response = Request(port_, method, "/cap.jpg");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 405);
    EXPECT_EQ(response->Header("allow"), "GET, HEAD");
  }
  // The snapshot is still there, unchanged.
  EXPECT_EQ(install_.Read("public_html/cap.jpg"), Snapshot(0));
}

TEST_F(PorthavenServerTest, RefusesOversizedRequests) {
  Start();
  {
    SCOPED_TRACE("headers beyond the limit");
    HttpConnection connection(port_);
    connection.Send(RequestLine(
        "GET", "/cap.jpg", "X-Padding: " + std::string(20000, 'a') + "\r\n"));
    const auto response = connection.Read();
    if (response) {
      EXPECT_GE(response->status, 400);
      EXPECT_LT(response->status, 500);
    }
    EXPECT_TRUE(connection.ClosedByServer());
  }
  {
    SCOPED_TRACE("a long target");
    const auto response = Get("/" + std::string(20000, 'a'));
    if (response) {
      EXPECT_EQ(response->status / 100, 4);
    }
  }
  {
    SCOPED_TRACE("a body");
    HttpConnection connection(port_);
    connection.Send(
        RequestLine("GET", "/cap.jpg", "Content-Length: 100000000\r\n") +
        std::string(1000, 'b'));
    const auto response = connection.Read();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 413);
    EXPECT_TRUE(connection.ClosedByServer());
  }
}

TEST_F(PorthavenServerTest, PasswordFileRequiresDigestAuthentication) {
  const Ended added =
      RunPorthaven(install_, {"--passwd", "alice"}, "s3 cr:et\n");
  ASSERT_EQ(added.exitCode, 0) << added.err;
  ASSERT_TRUE(install_.Exists(".htpasswd"));
  Start();

  for (const std::string method : {"GET", "HEAD", "POST"}) {
    SCOPED_TRACE(method);
    const auto refused = Request(port_, method, "/cap.jpg");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(refused->body.find("\xFF\xD8"), std::string::npos);
  }
  const auto challenge = Get("/cap.jpg");
  ASSERT_TRUE(challenge);
  const std::string header = challenge->Header("www-authenticate");
  ASSERT_EQ(header.rfind("Digest ", 0), 0u) << header;
  EXPECT_EQ(ChallengeField(header, "realm"), "Porthaven");

  const auto granted =
      Get("/cap.jpg", AuthorizationLine(header, "s3 cr:et", "/cap.jpg"));
  ASSERT_TRUE(granted);
  EXPECT_EQ(granted->status, 200);
  EXPECT_EQ(granted->body, Snapshot(0));

  // --passwd writes a SHA-256 hash too, so it is offered.
  DigestAnswer sha;
  sha.user = "alice";
  sha.password = "s3 cr:et";
  sha.uri = "/";
  sha.algorithm = DigestAlgorithm::kSha256;
  sha.count = "00000002";
  const auto shaGranted =
      Get("/", "Authorization: " + DigestAuthorization(header, sha) + "\r\n");
  ASSERT_TRUE(shaGranted);
  EXPECT_EQ(shaGranted->status, 200);
  EXPECT_EQ(shaGranted->body, kPage);

  for (const std::string wrong : {"s3 cr:eT", ""}) {
    SCOPED_TRACE(wrong);
    const auto denied =
        Get("/cap.jpg", AuthorizationLine(header, wrong, "/cap.jpg"));
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->status, 401);
  }
}

// Headers seen on the network open nothing: not another file, not the same
// file again, not after a restart of the server.
TEST_F(PorthavenServerTest, CapturedAuthorizationCannotBeReplayed) {
  ASSERT_EQ(RunPorthaven(install_, {"--passwd", "alice"}, "pw\n").exitCode, 0);
  Start();
  const std::string challenge = Get("/")->Header("www-authenticate");
  const std::string captured = AuthorizationLine(challenge, "pw", "/");
  ASSERT_EQ(Get("/", captured)->status, 200);

  const struct {
    const char* name;
    std::string target;
    std::string header;
  } replays[] = {
      {"for another file", "/cap.jpg", captured},
      {"the same count again", "/", captured},
  };
  for (const auto& replay : replays) {
    SCOPED_TRACE(replay.name);
    const auto refused = Get(replay.target, replay.header);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(refused->body.find("\xFF\xD8"), std::string::npos);
  }
  // A browser that knows the password carries on with the next count.
  EXPECT_EQ(
      Get("/", AuthorizationLine(challenge, "pw", "/", "00000002"))->status,
      200);

  // After a restart every nonce of the earlier run is old: the browser is
  // told it is stale (it retries by itself), never that the password is
  // wrong; a wrong password is still called one.
  process_->Stop(SIGTERM);
  Start();
  const auto old = Get(
      "/cap.jpg", AuthorizationLine(challenge, "pw", "/cap.jpg", "00000003"));
  ASSERT_TRUE(old);
  EXPECT_EQ(old->status, 401);
  EXPECT_EQ(ChallengeField(old->Header("www-authenticate"), "stale"), "true");
  const auto guess = Get("/cap.jpg", AuthorizationLine(challenge, "guess",
                                                       "/cap.jpg", "00000004"));
  ASSERT_TRUE(guess);
  EXPECT_EQ(guess->status, 401);
  EXPECT_EQ(ChallengeField(guess->Header("www-authenticate"), "stale"), "");
  const std::string fresh = old->Header("www-authenticate");
  EXPECT_EQ(Get("/cap.jpg", AuthorizationLine(fresh, "pw", "/cap.jpg"))->status,
            200);
}

TEST_F(PorthavenServerTest, GuessingIsSlowedDownPerAddress) {
  ASSERT_EQ(RunPorthaven(install_, {"--passwd", "alice"}, "pw\n").exitCode, 0);
  Start();
  const std::string challenge = Get("/")->Header("www-authenticate");
  for (int guess = 0; guess < 5; ++guess) {
    const auto wrong =
        Get("/", AuthorizationLine(challenge, "guess" + std::to_string(guess),
                                   "/", "0000000" + std::to_string(guess + 1)));
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);
  }
  // Now even the right password waits: it is not looked at.
  const auto held =
      Get("/", AuthorizationLine(challenge, "pw", "/", "00000009"));
  ASSERT_TRUE(held);
  EXPECT_EQ(held->status, 429);
  EXPECT_EQ(held->Header("retry-after"), "1");
  EXPECT_EQ(held->body.find("<html>"), std::string::npos);
  EXPECT_NE(install_.Read("porthaven.log")
                .find("wrong password from 127.0.0.1: its next try waits 1 s"),
            std::string::npos);
}

// --passwd, a removed user and a deleted file count from the next request.
TEST_F(PorthavenServerTest, PasswordFileChangesCountWithoutARestart) {
  Start();
  EXPECT_EQ(Get("/")->status, 200);
  ASSERT_EQ(RunPorthaven(install_, {"--passwd", "alice"}, "pw\n").exitCode, 0);
  const auto locked = Get("/");
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->status, 401);
  const std::string challenge = locked->Header("www-authenticate");
  EXPECT_EQ(Get("/", AuthorizationLine(challenge, "pw", "/"))->status, 200);

  ASSERT_EQ(RunPorthaven(install_, {"--passwd", "alice"}, "new\n").exitCode, 0);
  EXPECT_EQ(
      Get("/", AuthorizationLine(challenge, "pw", "/", "00000002"))->status,
      401);
  EXPECT_EQ(
      Get("/", AuthorizationLine(challenge, "new", "/", "00000003"))->status,
      200);

  fs::remove(install_.Path(".htpasswd"));
  EXPECT_EQ(Get("/")->status, 200);
  const std::string log = install_.Read("porthaven.log");
  EXPECT_NE(log.find("the password file changed: 1 user(s)"), std::string::npos)
      << log;
  EXPECT_NE(log.find("the password file is gone: serving without passwords"),
            std::string::npos)
      << log;
}

TEST_F(PorthavenServerTest, AnswersNulAsteriskAndAbsoluteTargets) {
  Start();
  const struct {
    std::string method;
    std::string target;
    int status;
  } cases[] = {
      {"GET", "/index.html%00.txt", 400},
      {"GET", "/index.html%00", 400},
      {"GET", "/cap.jpg?x=%00", 400},
      {"GET", "/index%0a.html", 400},
      {"GET", "*", 400},
      {"HEAD", "*", 400},
      {"OPTIONS", "*", 405},
      {"GET", "http://127.0.0.1/index.html", 200},
      {"GET", "http://camera", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    HttpConnection connection(port_);
    connection.Send(RequestLine(c.method, c.target));
    const auto response = connection.Read(c.method == "HEAD");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(response->body, kPage);
    }
    if (c.status == 405) {
      EXPECT_EQ(response->Header("allow"), "GET, HEAD");
    }
  }
}

TEST_F(PorthavenServerTest, StopSignalsEndCleanlyAndRemoveThePidFile) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    Start();
    EXPECT_EQ(install_.Read("Porthaven.pid"),
              std::to_string(process_->pid()) + "\n");
    const Ended ended = process_->Stop(signal);
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    EXPECT_FALSE(install_.Exists("Porthaven.pid"));
    EXPECT_FALSE(install_.Exists("Porthaven.serving"));
    EXPECT_EQ(ended.err, "");
    EXPECT_EQ(ended.out, "");
    EXPECT_FALSE(HttpConnection(port_).connected());
    EXPECT_NE(install_.Read("porthaven.log")
                  .find(signal == SIGTERM  ? "stopped by SIGTERM"
                        : signal == SIGINT ? "stopped by SIGINT"
                                           : "stopped by SIGHUP"),
              std::string::npos);
  }
}

TEST_F(PorthavenServerTest,
       BusyPortIsReportedAndTheRunningServerKeepsItsPidFile) {
  {
    SCOPED_TRACE("another program");
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int port = FreePort();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address),
              0);
    ASSERT_EQ(listen(fd, 1), 0);
    const Ended ended =
        RunPorthaven(install_, {"127.0.0.1", std::to_string(port)});
    close(fd);
    EXPECT_EQ(ended.exitCode, 1);
    EXPECT_NE(
        ended.err.find("cannot listen on 127.0.0.1:" + std::to_string(port) +
                       ": the port is already in use"),
        std::string::npos)
        << ended.err;
    EXPECT_FALSE(install_.Exists("Porthaven.pid"));
  }
  {
    SCOPED_TRACE("an earlier Porthaven");
    Start();
    const std::string pid = std::to_string(process_->pid());
    const Ended second =
        RunPorthaven(install_, {"127.0.0.1", std::to_string(port_)});
    // What was asked for is done: not a failure.
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.err,
              "Porthaven: already serving this folder at "
              "http://127.0.0.1:" +
                  std::to_string(port_) + "/ (process " + pid +
                  "); leaving it to go on\n");
    EXPECT_EQ(install_.Read("Porthaven.pid"), pid + "\n");
    const auto still = Get("/cap.jpg");
    ASSERT_TRUE(still);
    EXPECT_EQ(still->status, 200);
  }
}

// oculix starts Porthaven with its settings at every start: a changed
// address or port replaces the Porthaven of the folder, which ends
// cleanly; it never goes on listening where it was.
TEST_F(PorthavenServerTest, ASecondStartWithAnotherAddressReplacesTheFirst) {
  port_ = FreePort();
  PorthavenProcess everywhere(
      install_, std::vector<std::string>{"0.0.0.0", std::to_string(port_)});
  ASSERT_TRUE(everywhere.serving()) << everywhere.Wait().err;
  ASSERT_TRUE(HttpConnection(port_, "127.0.0.2").connected());

  const struct {
    std::string address;
    int port;
  } starts[] = {{"127.0.0.1", port_}, {"127.0.0.1", FreePort()}};
  PorthavenProcess* previous = &everywhere;
  std::vector<std::unique_ptr<PorthavenProcess>> started;
  for (const auto& start : starts) {
    SCOPED_TRACE(start.address + ":" + std::to_string(start.port));
    const int before = previous->pid();
    started.push_back(std::make_unique<PorthavenProcess>(
        install_,
        std::vector<std::string>{start.address, std::to_string(start.port)}));
    ASSERT_TRUE(started.back()->serving()) << started.back()->Wait().err;
    EXPECT_EQ(previous->Wait().exitCode, 0);
    EXPECT_EQ(install_.Read("Porthaven.pid"),
              std::to_string(started.back()->pid()) + "\n");
    EXPECT_EQ(
        install_.Read("Porthaven.serving"),
        "http://" + start.address + ":" + std::to_string(start.port) + "/\n");
    EXPECT_NE(install_.Read("porthaven.log")
                  .find("in place of process " + std::to_string(before)),
              std::string::npos);
    port_ = start.port;
    EXPECT_EQ(Get("/")->status, 200);
    previous = started.back().get();
  }
  // Only this computer now: nothing answers on the other addresses, nor on
  // the first port.
  EXPECT_FALSE(HttpConnection(starts[0].port, "127.0.0.2").connected());
  EXPECT_FALSE(HttpConnection(starts[0].port).connected());
}

// A poller that sends If-Modified-Since alone, with the date the server
// gave it, sees a snapshot replaced within that same second, or renamed
// into place with an older date.
TEST_F(PorthavenServerTest, DateAloneNeverHidesANewSnapshot) {
  Start();
  // The server gives no date while the file's second lasts: wait for it
  // (a second at most), as a poller would.
  std::string date;
  const auto giveUp =
      std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (date.empty() && std::chrono::steady_clock::now() < giveUp) {
    const auto first = Get("/cap.jpg");
    ASSERT_TRUE(first);
    date = first->Header("last-modified");
    if (date.empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(date.empty());
  EXPECT_EQ(Get("/cap.jpg", "If-Modified-Since: " + date + "\r\n")->status,
            304);

  const std::string path = install_.Path("public_html/cap.jpg");
  const std::string next = install_.Path("public_html/cap.jpg.new");
  const std::time_t held = *ParseHttpDate(date);
  const struct {
    const char* name;
    std::time_t mtime;
  } cases[] = {
      {"same second", held},
      {"older date", held - 3600},
  };
  char seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install_.Write("public_html/cap.jpg.new", Snapshot(seed));
    const timespec times[2] = {{c.mtime, 0}, {c.mtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, next.c_str(), times, 0), 0);
    ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
    const auto response =
        Get("/cap.jpg", "If-Modified-Since: " + date + "\r\n");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, Snapshot(seed));
    ++seed;
  }
}

TEST_F(PorthavenServerTest, BadStartsSayWhyAndFail) {
  const std::string port = std::to_string(FreePort());
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string message;
  } cases[] = {
      {{}, 2, "Usage: Porthaven ADDRESS PORT"},
      {{"127.0.0.1"}, 2, "Usage: Porthaven ADDRESS PORT"},
      {{"127.0.0.1", port, "extra"}, 2, "Usage: Porthaven ADDRESS PORT"},
      {{"127.0.0.256", port}, 2, "bad address \"127.0.0.256\""},
      {{"localhost", port}, 2, "bad address \"localhost\""},
      {{"::1", port}, 2, "IPv6 is not supported"},
      {{"127.0.0.1", "0"}, 2, "bad port \"0\""},
      {{"127.0.0.1", "65536"}, 2, "bad port \"65536\""},
      {{"127.0.0.1", "80a"}, 2, "bad port \"80a\""},
      {{"192.0.2.1", port}, 1, "cannot listen on 192.0.2.1:" + port},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const Ended ended = RunPorthaven(install_, c.arguments);
    EXPECT_EQ(ended.exitCode, c.exitCode);
    EXPECT_NE(ended.err.find(c.message), std::string::npos) << ended.err;
  }
}

TEST_F(PorthavenServerTest, BadFolderFilesSayWhyAndFail) {
  const std::string port = std::to_string(FreePort());
  const struct {
    std::string name;
    std::string file;  // written beside the program
    std::string content;
    std::string message;
  } cases[] = {
      {"password file without users", ".htpasswd", "\n",
       "has no user of the realm \"Porthaven\""},
      {"password file of another realm", ".htpasswd",
       "alice:elsewhere:0123456789abcdef0123456789abcdef\n",
       "has no user of the realm \"Porthaven\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install_.Write(c.file, c.content);
    const Ended ended = RunPorthaven(install_, {"127.0.0.1", port});
    EXPECT_EQ(ended.exitCode, 1);
    EXPECT_NE(ended.err.find(c.message), std::string::npos) << ended.err;
    fs::remove(install_.Path(c.file));
  }
  fs::remove_all(install_.Path("public_html"));
  const Ended missing = RunPorthaven(install_, {"127.0.0.1", port});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("the folder to serve, " +
                             install_.Path("public_html") + ", is missing"),
            std::string::npos)
      << missing.err;
}

// A certificate asks for HTTPS; one that cannot be used is refused, never
// replaced by plain HTTP.
TEST_F(PorthavenServerTest, UnusableCertificateNeverFallsBackToPlainHttp) {
  const std::string port = std::to_string(FreePort());
  for (const std::string& content :
       {std::string("not a certificate\n"),
        std::string("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE "
                    "KEY-----\n-----BEGIN CERTIFICATE-----\nAAAA\n-----END "
                    "CERTIFICATE-----\n")}) {
    install_.Write("porthaven.pem", content);
    const Ended ended = RunPorthaven(install_, {"127.0.0.1", port});
    EXPECT_EQ(ended.exitCode, 1);
    EXPECT_NE(ended.err.find("cannot serve HTTPS"), std::string::npos)
        << ended.err;
    EXPECT_NE(ended.err.find("Not serving plain HTTP"), std::string::npos);
    EXPECT_FALSE(install_.Exists("Porthaven.pid"));
  }
}

// Once serving, nothing is written to the streams it was started with, and
// they are let go: whoever reads them sees their end at once.
TEST_F(PorthavenServerTest, LetsGoOfTheStreamsItWasStartedWith) {
  // Every address of this computer: a port merely free on 127.0.0.1 a
  // moment ago may be taken on another by the time Porthaven binds.
  const ReservedPort reserved("0.0.0.0");
  const int port = reserved.port();
  ASSERT_NE(port, 0);
  // Everything the child needs, made before fork: it only calls what is
  // safe between fork and exec.
  const std::string portText = std::to_string(port);
  const std::string folder = install_.Path("");
  int streams[2];
  ASSERT_EQ(pipe(streams), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(streams[1], STDOUT_FILENO);
    dup2(streams[1], STDERR_FILENO);
    close(streams[0]);
    close(streams[1]);
    if (chdir(folder.c_str()) != 0) _exit(127);
    execl("./Porthaven", "Porthaven", "0.0.0.0", portText.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(streams[1]);
  std::string said;
  char buffer[512];
  ssize_t count = 0;
  // Bounded, for a server that never lets go; generous for sanitizer
  // builds.
  pollfd readable{streams[0], POLLIN, 0};
  while (poll(&readable, 1, 30000) > 0 &&
         (count = read(streams[0], buffer, sizeof buffer)) > 0) {
    said.append(buffer, static_cast<std::size_t>(count));
  }
  close(streams[0]);
  // The end of the streams came while it serves.
  EXPECT_EQ(kill(pid, 0), 0);
  const auto page = Request(port, "GET", "/");
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Serving every address without a password: said once, with the fix.
  EXPECT_EQ(said,
            "Porthaven: serving every network of this computer without a "
            "password: anyone who reaches port " +
                std::to_string(port) +
                " sees the camera; set a password with: Porthaven/Porthaven "
                "--passwd NAME\n");
}

TEST_F(PorthavenServerTest, PasswordCommandRefusesBadInput) {
  const struct {
    std::vector<std::string> arguments;
    std::string input;
    int exitCode;
    std::string message;
  } cases[] = {
      {{"--passwd", "a:b"}, "pw\n", 2, "cannot hold ':'"},
      {{"--passwd", ""}, "pw\n", 2, "the user name is empty"},
      {{"--passwd", "alice"}, "\n", 1, "the password is empty"},
      {{"--passwd", "alice"}, "", 1, "no password given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments) + c.input);
    const Ended ended = RunPorthaven(install_, c.arguments, c.input);
    EXPECT_EQ(ended.exitCode, c.exitCode);
    EXPECT_NE(ended.err.find(c.message), std::string::npos) << ended.err;
    EXPECT_FALSE(install_.Exists(".htpasswd"));
  }
}

}  // namespace
}  // namespace porthaven::testing
