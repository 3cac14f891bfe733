/*
 * Pins down which lines of a password text count and how PasswordBook notices changes to its file.
 * The parsing test passes text straight in. The book test takes one real path through missing,
 * written, replaced, removed and unreadable, so each step relies on the state the step before it
 * left.
 */
#include "porthaven/password_book.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/test_folder.h"

namespace porthaven {
namespace {

const std::string kMd5(32, 'a');
const std::string kSha(64, 'b');

TEST(ParsePasswordsTest, TakesTheRealmsWellFormedLines) {
  const Passwords passwords = ParsePasswords(
      "alice:Porthaven:" + kMd5 + "\n" + "bob:Porthaven:" + kMd5 + ":" + kSha +
          "\r\n" + "carol:elsewhere:" + kMd5 + "\n" +  // other realm
          "dave:Porthaven:" + kMd5.substr(1) + "\n" +  // short hash
          "erin:Porthaven:" + std::string(32, 'G') + "\n" +
          ":Porthaven:" + kMd5 + "\n" + "frank:Porthaven:" + kMd5 + ":" + kSha +
          ":x\n" + "\n# comment\n",
      "Porthaven");
  EXPECT_EQ(passwords.state, Passwords::State::kOn);
  // Only alice and bob remain: erin's 32 letters are not hex digits, the next line has no user
  // name, and frank's has a fifth field.
  ASSERT_EQ(passwords.users.size(), 2u);
  EXPECT_EQ(passwords.users.at("alice").md5, kMd5);
  EXPECT_EQ(passwords.users.at("alice").sha256, "");
  EXPECT_EQ(passwords.users.at("bob").sha256, kSha);
  // One user without a SHA-256 hash, here alice, is enough to make this false; having no users at
  // all does not make it true.
  EXPECT_FALSE(passwords.sha256ForAll);
  EXPECT_TRUE(ParsePasswords("bob:Porthaven:" + kMd5 + ":" + kSha, "Porthaven")
                  .sha256ForAll);
  EXPECT_FALSE(ParsePasswords("", "Porthaven").sha256ForAll);
}

TEST(PasswordBookTest, FollowsTheFileWithoutARestart) {
  oculix::testing::TestFolder folder;
  const std::string path = folder.path() + "/.htpasswd";
  PasswordBook book(path, "Porthaven");
  bool changed = true;
  EXPECT_EQ(book.Current(&changed)->state, Passwords::State::kOff);
  EXPECT_FALSE(changed);  // the first look is no change

  std::ofstream(path) << "alice:Porthaven:" << kMd5 << "\n";
  auto now = book.Current(&changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(now->state, Passwords::State::kOn);
  EXPECT_EQ(now->users.count("alice"), 1u);
  EXPECT_EQ(book.Current(&changed), now);  // unchanged: not read again
  EXPECT_FALSE(changed);

  // Replaced by rename, as --passwd does, even with the same size.
  std::ofstream(path + ".new") << "bobby:Porthaven:" << kMd5 << "\n";
  // Both names have five letters, so the file size cannot give the change away.
  std::filesystem::rename(path + ".new", path);
  now = book.Current(&changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(now->users.count("alice"), 0u);
  EXPECT_EQ(now->users.count("bobby"), 1u);

  std::filesystem::remove(path);
  EXPECT_EQ(book.Current(&changed)->state, Passwords::State::kOff);
  EXPECT_TRUE(changed);

  // A file that cannot be read keeps everything shut.
  std::filesystem::create_directory(path);
  // Something exists at the path but yields no text; taking that for kOff would open the server
  // without passwords.
  EXPECT_EQ(book.Current(&changed)->state, Passwords::State::kUnreadable);
}

}  // namespace
}  // namespace porthaven
