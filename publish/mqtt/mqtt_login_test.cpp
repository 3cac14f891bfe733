/*
 * Runs ReadMqttLogin over a table of file contents and permission modes, each case in a test
 * folder of its own. A case states the status, the login fields and a part of the reason it
 * expects, so a refused file must also leave the login without user or password.
 */
#include "publish/mqtt/mqtt_login.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/test_folder.h"

namespace oculix {
namespace {

using testing::TestFolder;

TEST(MqttLogin, ReadsOnlyAPrivateFileOfOneLoginLine) {
  struct Case {
    const char* content;  // null: no file
    mode_t mode;
    bool ok;
    bool present;
    std::string user, password, reasonPart;
  };
  // The first colon alone splits the line, so "alice:s3cret:with:colons" gives the password
  // "s3cret:with:colons". Mode 0620 lets the group write but not read, and is expected to be
  // refused as well.
  const Case cases[] = {
      {nullptr, 0600, true, false, "", "", ""},
      {"alice:s3cret:with:colons\n", 0600, true, true, "alice",
       "s3cret:with:colons", ""},
      {"bob:pw\r\nsecond line", 0400, true, true, "bob", "pw", ""},
      {"alice:", 0600, true, true, "alice", "", ""},
      // Others may read it: refused, whatever it holds.
      {"alice:pw\n", 0640, false, false, "", "", "chmod 600"},
      {"alice:pw\n", 0604, false, false, "", "", "chmod 600"},
      {"alice:pw\n", 0620, false, false, "", "", "chmod 600"},
      {"no colon here\n", 0600, false, false, "", "", "user:password"},
      {":pw\n", 0600, false, false, "", "", "user:password"},
      {"", 0600, false, false, "", "", "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content == nullptr ? "(none)" : c.content);
    TestFolder folder;
    if (c.content != nullptr) {
      folder.Write("mqtt.secret", c.content);
      // Set after the write, because mode 0400 would bar an ordinary account from writing. The
      // relative name needs the test folder to be the working directory.
      ASSERT_EQ(chmod("mqtt.secret", c.mode), 0);
    }
    MqttLogin login;
    const Status read = ReadMqttLogin("mqtt.secret", login);
    EXPECT_EQ(read.ok(), c.ok) << read.reason();
    EXPECT_EQ(login.present, c.present);
    EXPECT_EQ(login.user, c.user);
    EXPECT_EQ(login.password, c.password);
    EXPECT_NE(read.reason().find(c.reasonPart), std::string::npos)
        << read.reason();
    // The password is never quoted back.
    if (!read.ok()) {
      EXPECT_EQ(read.reason().find("pw"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace oculix
