#include "porthaven/digest_auth.h"

#include <gtest/gtest.h>

#include "porthaven/testing/digest_test_support.h"

namespace porthaven::testing {
namespace {

using Verdict = DigestGuard::Verdict;

std::string Ha1(DigestAlgorithm algorithm, const std::string& password) {
  return HexDigest(algorithm, "alice:Porthaven:" + password);
}

class DigestGuardTest : public ::testing::Test {
 protected:
  DigestGuardTest() {
    passwords_.state = Passwords::State::kOn;
    passwords_.users["alice"] = {Ha1(DigestAlgorithm::kMd5, "pw"),
                                 Ha1(DigestAlgorithm::kSha256, "pw")};
    passwords_.sha256ForAll = true;
  }

  // The MD5 challenge of a new nonce.
  std::string Challenge(bool stale = false) {
    const auto challenges = guard_.Challenges(stale, false);
    EXPECT_EQ(challenges.size(), 1u);
    return challenges.back();
  }

  Verdict Check(const std::string& target, const std::string& authorization,
                const std::string& method = "GET") {
    return guard_.Check(method, target, authorization.c_str(), passwords_);
  }

  DigestAnswer Alice(const std::string& uri) {
    DigestAnswer answer;
    answer.user = "alice";
    answer.password = "pw";
    answer.uri = uri;
    return answer;
  }

  std::uint64_t now_ = 1000;
  DigestGuard guard_{"Porthaven", [this] { return now_; }, "secret of run"};
  Passwords passwords_;
};

TEST_F(DigestGuardTest, ChallengesOfferSha256BeforeMd5WhenEveryUserHasIt) {
  const auto both = guard_.Challenges(false, true);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(ChallengeField(both[0], "algorithm"), "SHA-256");
  EXPECT_EQ(ChallengeField(both[1], "algorithm"), "MD5");
  EXPECT_EQ(ChallengeField(both[0], "nonce"), ChallengeField(both[1], "nonce"));
  EXPECT_EQ(ChallengeField(both[0], "qop"), "auth");
  EXPECT_EQ(ChallengeField(both[0], "realm"), "Porthaven");
  EXPECT_EQ(ChallengeField(both[0], "stale"), "");
  EXPECT_EQ(ChallengeField(guard_.Challenges(true, false)[0], "stale"), "true");
  EXPECT_NE(ChallengeField(Challenge(), "nonce"),
            ChallengeField(Challenge(), "nonce"));
}

TEST_F(DigestGuardTest, GrantsTheRightPasswordInBothAlgorithms) {
  for (const DigestAlgorithm algorithm :
       {DigestAlgorithm::kMd5, DigestAlgorithm::kSha256}) {
    DigestAnswer answer = Alice("/cap.jpg?t=5");
    answer.algorithm = algorithm;
    EXPECT_EQ(Check("/cap.jpg?t=5", DigestAuthorization(Challenge(), answer)),
              Verdict::kGranted);
  }
  DigestAnswer head = Alice("/");
  head.method = "HEAD";
  EXPECT_EQ(Check("/", DigestAuthorization(Challenge(), head), "HEAD"),
            Verdict::kGranted);
}

TEST_F(DigestGuardTest, RefusesWrongPasswordsAndUnknownUsers) {
  DigestAnswer wrong = Alice("/");
  wrong.password = "pW";
  DigestAnswer stranger = Alice("/");
  stranger.user = "bob";
  DigestAnswer noSha = Alice("/");
  noSha.algorithm = DigestAlgorithm::kSha256;
  passwords_.users["carol"] = {
      HexDigest(DigestAlgorithm::kMd5, "carol:Porthaven:pw"), ""};
  noSha.user = "carol";
  for (const DigestAnswer& answer : {wrong, stranger, noSha}) {
    SCOPED_TRACE(answer.user + "/" + answer.password);
    EXPECT_EQ(Check("/", DigestAuthorization(Challenge(), answer)),
              Verdict::kWrongPassword);
  }
}

// A header captured on the way: for another file, another method, again,
// or after the nonce's time.
TEST_F(DigestGuardTest, CapturedHeadersCannotBeReplayed) {
  const std::string challenge = Challenge();
  const std::string captured =
      DigestAuthorization(challenge, Alice("/index.html"));
  ASSERT_EQ(Check("/index.html", captured), Verdict::kGranted);

  EXPECT_EQ(Check("/cap.jpg", captured), Verdict::kMalformed);
  EXPECT_EQ(Check("/index.html?x", captured), Verdict::kMalformed);
  EXPECT_EQ(Check("/index.html", captured, "HEAD"), Verdict::kWrongPassword);
  EXPECT_EQ(Check("/index.html", captured), Verdict::kStale);

  // The same nonce with a new count works; a count used before does not.
  DigestAnswer next = Alice("/cap.jpg");
  next.count = "00000002";
  const std::string second = DigestAuthorization(challenge, next);
  EXPECT_EQ(Check("/cap.jpg", second), Verdict::kGranted);
  EXPECT_EQ(Check("/cap.jpg", second), Verdict::kStale);

  // Past its lifetime the nonce is stale even with a fresh count.
  now_ += DigestGuard::kNonceLifetimeMs + 1;
  next.count = "00000003";
  EXPECT_EQ(Check("/cap.jpg", DigestAuthorization(challenge, next)),
            Verdict::kStale);
  EXPECT_EQ(Check("/cap.jpg", DigestAuthorization(Challenge(), next)),
            Verdict::kGranted);
}

// Browsers use parallel connections: a lower count may arrive after a
// higher one, and is taken once.
TEST_F(DigestGuardTest, LateCountsAreTakenOnceWithinAWindow) {
  const std::string challenge = Challenge();
  const auto with = [&](const char* count) {
    DigestAnswer answer = Alice("/");
    answer.count = count;
    return Check("/", DigestAuthorization(challenge, answer));
  };
  EXPECT_EQ(with("00000005"), Verdict::kGranted);
  EXPECT_EQ(with("00000003"), Verdict::kGranted);
  EXPECT_EQ(with("00000003"), Verdict::kStale);
  EXPECT_EQ(with("00000005"), Verdict::kStale);
  EXPECT_EQ(with("00000004"), Verdict::kGranted);
  EXPECT_EQ(with("000000a0"), Verdict::kGranted);
  EXPECT_EQ(with("00000006"), Verdict::kStale);  // fell out of the window
}

TEST_F(DigestGuardTest, RefusesMalformedAndForeignHeaders) {
  const std::string challenge = Challenge();
  const std::string good = DigestAuthorization(challenge, Alice("/"));
  const std::string nonce = ChallengeField(challenge, "nonce");
  // A nonce changed in one digit, answered with the right password.
  std::string forgedChallenge = challenge;
  const std::size_t digit = forgedChallenge.find(nonce) + 30;
  forgedChallenge[digit] = forgedChallenge[digit] == '0' ? '1' : '0';
  const std::string forged = DigestAuthorization(forgedChallenge, Alice("/"));
  // The same change made to a header on the way: the digest no longer
  // fits it.
  std::string tampered = good;
  tampered.replace(tampered.find(nonce), nonce.size(),
                   ChallengeField(forgedChallenge, "nonce"));
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string otherRun =
      DigestAuthorization(DigestGuard(
                              "Porthaven", [] { return 0; }, "other")
                              .Challenges(false, false)[0],
                          Alice("/"));
  const struct {
    const char* name;
    std::string header;
    Verdict verdict;
  } cases[] = {
      {"basic", "Basic YWxpY2U6cHc=", Verdict::kNoCredentials},
      {"empty digest", "Digest ", Verdict::kNoCredentials},
      {"unterminated", "Digest username=\"alice", Verdict::kNoCredentials},
      // Not ours, so no count of it can be checked: stale, and the browser
      // asks for a new nonce. Never a wrong password.
      {"forged nonce", forged, Verdict::kStale},
      {"nonce of another run", otherRun, Verdict::kStale},
      {"nonce changed on the way", tampered, Verdict::kWrongPassword},
      {"other realm", replaced("realm=\"Porthaven\"", "realm=\"x\""),
       Verdict::kMalformed},
      {"qop auth-int", replaced("qop=auth", "qop=auth-int"),
       Verdict::kMalformed},
      {"no qop", replaced("qop=auth, ", ""), Verdict::kMalformed},
      {"session algorithm", replaced("algorithm=MD5", "algorithm=MD5-sess"),
       Verdict::kMalformed},
      {"zero count", replaced("nc=00000001", "nc=00000000"),
       Verdict::kMalformed},
      {"short count", replaced("nc=00000001", "nc=1"), Verdict::kMalformed},
      {"hashed user", good + ", userhash=true", Verdict::kMalformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Check("/", c.header), c.verdict);
  }
  EXPECT_EQ(guard_.Check("GET", "/", nullptr, passwords_),
            Verdict::kNoCredentials);
  EXPECT_EQ(Check("/", good), Verdict::kGranted);
}

// A restart draws a new key: a browser holding a nonce of the earlier run
// is told stale=true, and only a wrong password is called one.
TEST_F(DigestGuardTest, NonceOfAnEarlierRunIsStaleNotAWrongPassword) {
  DigestGuard earlier(
      "Porthaven", [this] { return now_; }, "key of run 1");
  const std::string old = earlier.Challenges(false, false)[0];
  ASSERT_EQ(
      earlier.Check("GET", "/", DigestAuthorization(old, Alice("/")).c_str(),
                    passwords_),
      Verdict::kGranted);
  DigestAnswer next = Alice("/");
  next.count = "00000002";
  EXPECT_EQ(Check("/", DigestAuthorization(old, next)), Verdict::kStale);
  next.password = "guess";
  EXPECT_EQ(Check("/", DigestAuthorization(old, next)),
            Verdict::kWrongPassword);
}

// Challenges store nothing: however many strangers are sent, a browser
// that takes its time to answer its own is still let in.
TEST_F(DigestGuardTest, AFloodOfChallengesPushesNoNonceOut) {
  const std::string slowBrowser = Challenge();
  for (int i = 0; i < 100000; ++i) guard_.Challenges(false, true);
  now_ += DigestGuard::kNonceLifetimeMs - 1;
  EXPECT_EQ(Check("/", DigestAuthorization(slowBrowser, Alice("/"))),
            Verdict::kGranted);
}

// Counts are remembered for a bounded number of nonces; a nonce whose
// counts were forgotten is stale from then on, never taken again without
// its counts.
TEST_F(DigestGuardTest, ForgetsTheOldestUsedNoncesAndNeverReplaysThem) {
  const std::string oldest = Challenge();
  ASSERT_EQ(Check("/", DigestAuthorization(oldest, Alice("/"))),
            Verdict::kGranted);
  std::string newest;
  for (std::size_t i = 0; i < DigestGuard::kMaxUsedNonces; ++i) {
    ++now_;
    newest = Challenge();
    ASSERT_EQ(Check("/", DigestAuthorization(newest, Alice("/"))),
              Verdict::kGranted);
  }
  // The oldest's first count again: had it been forgotten as new, this
  // replay would pass.
  EXPECT_EQ(Check("/", DigestAuthorization(oldest, Alice("/"))),
            Verdict::kStale);
  DigestAnswer next = Alice("/");
  next.count = "00000002";
  EXPECT_EQ(Check("/", DigestAuthorization(oldest, next)), Verdict::kStale);
  EXPECT_EQ(Check("/", DigestAuthorization(newest, next)), Verdict::kGranted);
  // A nonce issued after the forgotten ones is taken as usual.
  ++now_;
  EXPECT_EQ(Check("/", DigestAuthorization(Challenge(), Alice("/"))),
            Verdict::kGranted);
}

}  // namespace
}  // namespace porthaven::testing
