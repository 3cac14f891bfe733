/*
 * Feeds raw request targets to ParseTarget and compares both the form and the decoded path. The
 * table covers origin, absolute and asterisk forms, then malformed targets, including control
 * characters and broken escapes in both path and query.
 */
#include "porthaven/request_target.h"

#include <gtest/gtest.h>

namespace porthaven {
namespace {

TEST(ParseTargetTest, ReadsEveryFormAndRefusesControlCharacters) {
  const struct {
    std::string raw;
    TargetForm form;
    std::string path;
  } cases[] = {
      {"/", TargetForm::kPath, "/"},
      {"/cap.jpg?t=123", TargetForm::kPath, "/cap.jpg"},
      {"/a%20b.jpg", TargetForm::kPath, "/a b.jpg"},
      {"/%2e%2e/x", TargetForm::kPath, "/../x"},  // refused by the path check
      {"/x?", TargetForm::kPath, "/x"},
      {"/x?a=%2f&b", TargetForm::kPath, "/x"},
      {"*", TargetForm::kAsterisk, ""},
      {"http://camera:8080/cap.jpg?t=1", TargetForm::kPath, "/cap.jpg"},
      {"HTTPS://camera/index.html", TargetForm::kPath, "/index.html"},
      {"http://camera", TargetForm::kPath, "/"},
      {"http://camera?x=1", TargetForm::kPath, "/"},
      {"http:///x", TargetForm::kBad, ""},
      {"ftp://camera/x", TargetForm::kBad, ""},
      {"cap.jpg", TargetForm::kBad, ""},
      {"", TargetForm::kBad, ""},
      {"**", TargetForm::kBad, ""},
      {"/index.html%00.txt", TargetForm::kBad, ""},
      {std::string("/index.html\0.txt", 16), TargetForm::kBad, ""},
      {"/a%0d%0aSet-Cookie:x", TargetForm::kBad, ""},
      {"/a%7f", TargetForm::kBad, ""},
      {"/a\tb", TargetForm::kBad, ""},
      {"/x?a=%00", TargetForm::kBad, ""},
      {"/x?a=\x01", TargetForm::kBad, ""},
      {"http://camera/a%00b", TargetForm::kBad, ""},
      {"/a%", TargetForm::kBad, ""},
      {"/a%2", TargetForm::kBad, ""},
      {"/a%zz", TargetForm::kBad, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    const ParsedTarget parsed = ParseTarget(c.raw);
    EXPECT_EQ(parsed.form, c.form);
    // Checked for refused targets too: their path must stay empty, with no partly decoded text
    // left in it.
    EXPECT_EQ(parsed.decodedPath, c.path);
  }
}

}  // namespace
}  // namespace porthaven
