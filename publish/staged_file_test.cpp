#include "publish/staged_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "publish/testing/read_only_folder.h"
#include "tests/support/fake_system_calls.h"
#include "tests/support/test_folder.h"

namespace oculix {
namespace {

namespace fs = std::filesystem;
using testing::FakeSystemCalls;
using testing::ReadOnlyFolder;
using testing::SystemCall;
using testing::TestFolder;

constexpr const char* kFolder = "public_html";
constexpr const char* kFile = "public_html/page.html";

// What the live page, the snapshot and the alarm record rely on: whatever
// the write does, a reader finds the old file whole or the new one, and no
// temporary file is left behind.
TEST(StagedFileTest, AReaderSeesTheOldFileOrTheNewOne) {
  struct Case {
    const char* what;
    // Sets the folder up; what it returns lives while the file is written.
    std::function<std::shared_ptr<void>(const TestFolder&)> situation;
    bool commit;
    bool replaced;
    const char* reason;  // of Failure()
  };
  const Case cases[] = {
      {"written", [](const TestFolder&) { return nullptr; }, true, true, ""},
      {"abandoned before the commit", [](const TestFolder&) { return nullptr; },
       false, false, ""},
      {"missing folder",
       [](const TestFolder&) {
         fs::remove_all(kFolder);
         return nullptr;
       },
       true, false,
       "cannot create public_html/page.html.tmp: No such file or directory"},
      {"read-only folder",
       [](const TestFolder& folder) {
         auto readOnly =
             std::make_shared<ReadOnlyFolder>(folder.path(), kFolder);
         EXPECT_TRUE(readOnly->active());
         return readOnly;
       },
       true, false,
       "cannot create public_html/page.html.tmp: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder folder;
    fs::create_directories(kFolder);
    folder.Write(kFile, "the old page");
    std::ifstream viewer(kFile, std::ios::binary);  // a fetch under way
    bool committed = false;
    Status failure = Status::Ok();
    {
      const std::shared_ptr<void> situation = c.situation(folder);
      StagedFile file(NativeSystemCalls(), kFile, "wb");
      if (file.stream() != nullptr) std::fputs("the new page", file.stream());
      if (c.commit) committed = file.Commit();
      failure = file.Failure();
    }
    EXPECT_EQ(committed, c.replaced);
    EXPECT_EQ(failure.reason(), c.reason);
    const std::string seen{std::istreambuf_iterator<char>(viewer), {}};
    EXPECT_EQ(seen, "the old page");
    if (fs::exists(kFolder)) {
      EXPECT_EQ(folder.Read(kFile),
                c.replaced ? "the new page" : "the old page");
      EXPECT_FALSE(fs::exists(std::string(kFile) + kStagedSuffix));
    } else {
      EXPECT_TRUE(fs::is_empty(folder.path()));
    }
  }
}

// A full disk is named as such, whether the write failed in the stream's
// buffer (a small page, at the commit) or at once (a large picture). The
// temporary name leads to /dev/full, which is always full.
TEST(StagedFileTest, AFullDiskIsNamedForWhatItIs) {
  struct Case {
    const char* what;
    size_t bytes;
  };
  for (const Case& c : {Case{"buffered", 100}, Case{"at once", 200000}}) {
    SCOPED_TRACE(c.what);
    TestFolder folder;
    fs::create_directories(kFolder);
    folder.Write(kFile, "the old page");
    fs::create_symlink("/dev/full", std::string(kFile) + kStagedSuffix);
    StagedFile file(NativeSystemCalls(), kFile, "wb");
    ASSERT_NE(file.stream(), nullptr);
    const std::string text(c.bytes, 'x');
    file.Write(text.data(), text.size());
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(file.Failure().code(), StatusCode::kNoSpace);
    EXPECT_EQ(file.Failure().reason(),
              "cannot write public_html/page.html.tmp: no space left on the "
              "disk");
    EXPECT_EQ(folder.Read(kFile), "the old page");
  }
}

// What /dev/full and a read-only folder cannot show: a close that fails,
// a replacement the system refuses. The old file stays whole, the reason
// and its code are kept, and the temporary file goes.
TEST(StagedFileTest, AFailedCloseOrRenameKeepsTheOldFileAndLeavesNothing) {
  struct Case {
    const char* what;
    SystemCall call;
    int errorNumber;
    StatusCode code;
    const char* reason;
  };
  const Case cases[] = {
      {"disk full at the close", SystemCall::kClose, ENOSPC,
       StatusCode::kNoSpace,
       "cannot write public_html/page.html.tmp: no space left on the disk"},
      {"quota used up at the close", SystemCall::kClose, EDQUOT,
       StatusCode::kNoSpace,
       "cannot write public_html/page.html.tmp: the disk quota of this user "
       "is used up"},
      {"device failing at the close", SystemCall::kClose, EIO,
       StatusCode::kIoError,
       "cannot write public_html/page.html.tmp: Input/output error"},
      {"replacement refused", SystemCall::kRename, EACCES, StatusCode::kRefused,
       "cannot replace public_html/page.html: Permission denied"},
      {"replacement on a read-only disk", SystemCall::kRename, EROFS,
       StatusCode::kRefused,
       "cannot replace public_html/page.html: Read-only file system"},
      {"creation refused", SystemCall::kOpen, EACCES, StatusCode::kRefused,
       "cannot create public_html/page.html.tmp: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder folder;
    fs::create_directories(kFolder);
    folder.Write(kFile, "the old page");
    FakeSystemCalls calls;
    calls.Fail(c.call, c.errorNumber, "page.html");
    Status failure = Status::Ok();
    bool committed = true;
    {
      StagedFile file(calls, kFile, "wb");
      const std::string text = "the new page";
      if (file.stream() != nullptr) file.Write(text.data(), text.size());
      committed = file.Commit();
      failure = file.Failure();
      // Gone at once, not only when the writer lets go of it.
      EXPECT_FALSE(fs::exists(std::string(kFile) + kStagedSuffix));
    }
    EXPECT_FALSE(committed);
    EXPECT_EQ(failure.code(), c.code);
    EXPECT_EQ(failure.reason(), c.reason);
    EXPECT_EQ(folder.Read(kFile), "the old page");
    EXPECT_EQ(calls.failures().size(), 1u);
  }
}

// A temporary file whose removal is refused too stays (the web server
// never serves one), and the failure said is still the first one.
TEST(StagedFileTest, ARefusedRemovalDoesNotHideTheFailureBeforeIt) {
  TestFolder folder;
  fs::create_directories(kFolder);
  folder.Write(kFile, "the old page");
  FakeSystemCalls calls;
  calls.Fail(SystemCall::kRename, EACCES, "page.html");
  calls.Fail(SystemCall::kRemove, EACCES, "page.html");
  StagedFile file(calls, kFile, "wb");
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(file.Failure().reason(),
            "cannot replace public_html/page.html: Permission denied");
  EXPECT_EQ(calls.failures(),
            (std::vector<std::string>{
                "rename public_html/page.html: Permission denied",
                "remove public_html/page.html.tmp: Permission denied"}));
  EXPECT_EQ(folder.Read(kFile), "the old page");
}

}  // namespace
}  // namespace oculix
