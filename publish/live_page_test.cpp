/*
 * Writes the live page into a test folder and compares the file's bytes with a page held here as
 * text. ExpectedPage derives the other variants from that default text, so a change of the layout
 * is made in one place. The fixture creates the page's folder before each test; the failure test
 * removes it again to make the write fail.
 */
#include "publish/live_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "tests/support/test_folder.h"

namespace oculix {
namespace {

using testing::ConsoleCapture;
using testing::TestFolder;

constexpr const char* kFolder = "Porthaven/public_html";
constexpr const char* kPage = "Porthaven/public_html/index.html";

// The page with the start-up values, as a viewer's browser receives it.
constexpr const char* kDefaultPage =
    R"(<html lang="el"><head><meta content="text/html;charset=ISO-8859-1" http-equiv="Content-Type"><!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN"><title>Live Feed from Oculix</title><meta http-equiv="refresh" content="10; url=index.html">
<style>
 p.msg 
 { font-family: Verdana, Arial, Helvetica;
 font-size: 12px; 
 font-style: normal; 
  line-height: normal; 
 font-weight: normal; 
 font-variant: normal; 
 text-transform: none; 
 color: #000000; 
 text-decoration: none; 
 } </style>
 </head>
<body bgcolor="#FFFFFF"><table height="95%" width="95%"><tbody><tr><td align="center" valign="center"><div style="text-align: center;"> </div><table width="660">
 <tbody><tr width="640"> 
 <td style="text-align: center;" width="320">  <img src="cap.jpg">
</td> 
 </tr><tr> <td colspan="1"> <center> <p class="msg"> Automatic update every 10 seconds</p><br><table height="30"> <tbody><tr height="30"> 
 <td align="center" height="30" valign="center"> 
  </td></tr> </tbody></table> 
 <br> <br><p class="msg"> <a href="security_log.html">Security monitor</a> </p> </center> </td> </tr> </tbody></table></td> </tr> </tbody></table>  </body></html>)";

// The default page with N and C swapped for other values.
std::string ExpectedPage(const std::string& seconds,
                         const std::string& colour) {
  std::string page = kDefaultPage;
  // Each searched text must occur exactly once, so a swap cannot change the wrong place. The words
  // around the value make it unique: "10" alone stands in the page twice, in the refresh header
  // and in the sentence.
  auto swap = [&page](const std::string& from, const std::string& to) {
    const size_t at = page.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    EXPECT_EQ(page.find(from, at + 1), std::string::npos) << from;
    page.replace(at, from.size(), to);
  };
  swap("content=\"10; url", "content=\"" + seconds + "; url");
  swap("every 10 seconds", "every " + seconds + " seconds");
  swap("bgcolor=\"#FFFFFF\"", "bgcolor=\"" + colour + "\"");
  return page;
}

class LivePageTest : public ::testing::Test {
 protected:
  // folder_ is a member and so already exists when this runs.
  void SetUp() override { std::filesystem::create_directories(kFolder); }
  TestFolder folder_;
};

TEST_F(LivePageTest, DefaultPageHasItsKnownShape) {
  const std::string page = kDefaultPage;
  // Size and line count check the literal itself: an editor that strips the trailing spaces from
  // it fails here, apart from the comparison with the written file.
  EXPECT_EQ(page.size(), 1152u);
  EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 21);
  ConsoleCapture console;
  EXPECT_TRUE(WriteLivePage(NativeSystemCalls(), false, 10000));
  // A successful write prints nothing.
  EXPECT_EQ(console.Finish(), "");
  EXPECT_EQ(folder_.Read(kPage), page);
}

TEST_F(LivePageTest, PageFollowsRefreshAndAlarm) {
  struct Case {
    int32_t refreshMs;
    bool alarm;
    const char* seconds;
    const char* colour;
  };
  // 5500 and 5999 both expect 5, where rounding would give 6. 123456 gives 123, a number longer
  // than the default's two digits, so the page's length changes as well.
  const Case cases[] = {
      {10000, false, "10", "#FFFFFF"}, {10000, true, "10", "#FF0000"},
      {5000, false, "5", "#FFFFFF"},   {5500, false, "5", "#FFFFFF"},
      {5999, true, "5", "#FF0000"},    {123456, false, "123", "#FFFFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.refreshMs) + (c.alarm ? " alarm" : ""));
    EXPECT_TRUE(WriteLivePage(NativeSystemCalls(), c.alarm, c.refreshMs));
    EXPECT_EQ(folder_.Read(kPage), ExpectedPage(c.seconds, c.colour));
  }
}

TEST_F(LivePageTest, EachCallReplacesTheWholePage) {
  // With 5000 bytes against the page's 1152, a write over the old content that did not cut the
  // file would leave a tail of x behind.
  folder_.Write(kPage, std::string(5000, 'x'));  // longer than a page
  EXPECT_TRUE(WriteLivePage(NativeSystemCalls(), true, 10000));
  // The second call must also undo the alarm: no red may remain from the page before.
  EXPECT_TRUE(WriteLivePage(NativeSystemCalls(), false, 10000));
  EXPECT_EQ(folder_.Read(kPage), kDefaultPage);
  // One entry in the folder means that the page is there and no temporary file was left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(kFolder),
                          std::filesystem::directory_iterator()),
            1);
}

// How a failed write is said; what it leaves is StagedFile's (its test).
TEST_F(LivePageTest, MissingFolderCreatesNothing) {
  // Takes away the folder that SetUp made, so already the creation of the temporary file fails.
  std::filesystem::remove_all("Porthaven");
  ConsoleCapture console;
  const Status written = WriteLivePage(NativeSystemCalls(), false, 10000);
  EXPECT_FALSE(WriteLivePage(NativeSystemCalls(), true, 10000));
  EXPECT_EQ(console.Finish(), "");
  // The reason names the .tmp file, not the page, because that is the file whose creation failed.
  EXPECT_EQ(written.reason(),
            "cannot create Porthaven/public_html/index.html.tmp: No such "
            "file or directory");
  EXPECT_EQ(written.code(), StatusCode::kNotFound);
  // Neither the missing folders nor a temporary file may have been made on the way.
  EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));
}

}  // namespace
}  // namespace oculix
