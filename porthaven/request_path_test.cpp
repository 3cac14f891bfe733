/*
 * Runs MapRequestPath over two tables of decoded paths: one of names that must map to a file, one
 * of paths that must be refused. No folder is needed, as the mapping works on the text alone.
 */
#include "porthaven/request_path.h"

#include <gtest/gtest.h>

namespace porthaven {
namespace {

// The near misses matter here: "a..b.jpg" has no segment equal to "..", "cap.tmp.jpg" does not end
// in ".tmp", and "a.tmp-x" has a letter where a partial copy has only digits.
TEST(PorthavenRequestPathTest, MapsNamesInsideTheFolder) {
  const struct {
    std::string path, relative;
  } cases[] = {
      {"/", "index.html"},
      {"/cap.jpg", "cap.jpg"},
      {"/index.html", "index.html"},
      {"/a/b.jpg", "a/b.jpg"},
      {"/folder/", "folder/"},  // refused later as a folder
      {"/a..b.jpg", "a..b.jpg"},
      {"/caf\xC3\xA9.jpg", "caf\xC3\xA9.jpg"},
      {"/cap.tmp.jpg", "cap.tmp.jpg"},
      {"/a.tmp-x", "a.tmp-x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const MappedPath mapped = MapRequestPath(c.path);
    EXPECT_EQ(mapped.verdict, PathVerdict::kFile);
    EXPECT_EQ(mapped.relative, c.relative);
  }
}

// The two refusals differ: a ".." or inner empty segment, or a forbidden character, is kForbidden,
// while a dot name or partial file is kNotFound. The case with a NUL passes its length, 4, since
// the literal alone would end at "/a".
TEST(PorthavenRequestPathTest, RefusesWaysOutAndHiddenNames) {
  const struct {
    std::string path;
    PathVerdict verdict;
  } cases[] = {
      {"", PathVerdict::kForbidden},
      {"cap.jpg", PathVerdict::kForbidden},
      {"/..", PathVerdict::kForbidden},
      {"/../etc/passwd", PathVerdict::kForbidden},
      {"/a/../../x", PathVerdict::kForbidden},
      {"/a/..", PathVerdict::kForbidden},
      {"/./cap.jpg", PathVerdict::kForbidden},
      {"//etc/passwd", PathVerdict::kForbidden},
      {"/a//b", PathVerdict::kForbidden},
      {"/..\\..\\secret", PathVerdict::kForbidden},
      {"/C:/Windows/win.ini", PathVerdict::kForbidden},
      {"/cap.jpg::$DATA", PathVerdict::kForbidden},
      {std::string("/a\0b", 4), PathVerdict::kForbidden},
      {"/a\nb", PathVerdict::kForbidden},
      {"/.htpasswd", PathVerdict::kNotFound},
      {"/.cap.jpg.tmp", PathVerdict::kNotFound},
      {"/.git/config", PathVerdict::kNotFound},
      {"/cap.jpg.tmp", PathVerdict::kNotFound},
      {"/pictures/a.TMP", PathVerdict::kNotFound},
      {"/cap.jpg.tmp-4242", PathVerdict::kNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Only the verdict is compared, as `relative` is filled in for kNotFound too.
    EXPECT_EQ(MapRequestPath(c.path).verdict, c.verdict);
  }
}

}  // namespace
}  // namespace porthaven
