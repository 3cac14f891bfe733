/*
 * Checks the errno table and the native calls against the real system. The first test passes errno
 * values through ErrnoFailure and Within, comparing code and words. The second runs its steps in
 * order, as later ones use files left by earlier ones, and its relative paths lie in `folder`.
 */
#include "platform/system_calls.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <future>
#include <string>

#include "tests/support/test_folder.h"

namespace oculix {
namespace {

// The one table from the system's error numbers to what a caller acts on.
TEST(SystemCallsTest, ErrorNumbersMapToTheirCodesAndWords) {
  struct Case {
    int errorNumber;
    StatusCode code;
    const char* reason;
  };
  // Reasons are compared word for word, so a change of wording in WriteErrorText must be made here
  // too.
  const Case cases[] = {
      {ENOENT, StatusCode::kNotFound, "No such file or directory"},
      {ENOTDIR, StatusCode::kNotFound, "Not a directory"},
      {EACCES, StatusCode::kRefused, "Permission denied"},
      {EPERM, StatusCode::kRefused, "Operation not permitted"},
      {EROFS, StatusCode::kRefused, "Read-only file system"},
      {ENOSPC, StatusCode::kNoSpace, "no space left on the disk"},
      {EDQUOT, StatusCode::kNoSpace, "the disk quota of this user is used up"},
      {EIO, StatusCode::kIoError, "Input/output error"},
      {EINVAL, StatusCode::kFailed, "Invalid argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const Status status = ErrnoFailure(c.errorNumber);
    EXPECT_FALSE(status);
    EXPECT_EQ(status.code(), c.code);
    EXPECT_EQ(status.reason(), c.reason);
    // What was being done goes in front; the code stays.
    const Status within = status.Within("cannot write a");
    EXPECT_EQ(within.code(), c.code);
    EXPECT_EQ(within.reason(), std::string("cannot write a: ") + c.reason);
  }
  EXPECT_EQ(Status::Ok().Within("cannot write a").code(), StatusCode::kOk);
  EXPECT_EQ(Status::Failure("why").code(), StatusCode::kFailed);
  EXPECT_EQ(Status::Failure(StatusCode::kOk, "why").code(), StatusCode::kFailed)
      << "a failure is never ok, whatever code it was given";
}

// The real calls on the real file system.
TEST(SystemCallsTest, TheSystemsCallsReportWhatTheyMeet) {
  testing::TestFolder folder;
  SystemCalls& calls = NativeSystemCalls();

  // A full device fails at the close, where the buffered bytes go out.
  Status opened = Status::Failure("not yet");
  std::FILE* full = calls.Open("/dev/full", "wb", opened);
  ASSERT_NE(full, nullptr) << opened.reason();
  EXPECT_GE(std::fputs("a page", full), 0);
  // The six bytes fit in the stream's buffer, so fputs succeeds; the flush inside RuntimeClose
  // then meets ENOSPC, which becomes kNoSpace.
  const Status closed = calls.Close(full, "/dev/full");
  EXPECT_EQ(closed.code(), StatusCode::kNoSpace) << closed.reason();

  std::FILE* nowhere = calls.Open("missing/page.html", "wb", opened);
  EXPECT_EQ(nowhere, nullptr);
  EXPECT_EQ(opened.code(), StatusCode::kNotFound);

  folder.Write("page.html.tmp", "new");
  // A rename into a missing folder fails with ENOENT and leaves the source in place, which the
  // next rename needs.
  EXPECT_EQ(calls.Rename("page.html.tmp", "missing/page.html").code(),
            StatusCode::kNotFound);
  EXPECT_TRUE(calls.Rename("page.html.tmp", "page.html"));
  EXPECT_EQ(folder.Read("page.html"), "new");

  EXPECT_TRUE(calls.Remove("page.html"));
  EXPECT_FALSE(folder.Exists("page.html"));
  EXPECT_TRUE(calls.Remove("page.html")) << "already gone is no failure";
  folder.Write("full/kept", "x");
  // Only ENOENT is forgiven by Remove; a folder with a file in it gives another error and so a
  // failure.
  EXPECT_FALSE(calls.Remove("full")) << "a folder that is not empty stays";

  std::promise<int> ran;
  std::thread thread;
  // This must stop the test on failure: with no body to set the promise, the get() below would
  // wait forever.
  ASSERT_TRUE(calls.StartThread(thread, [&ran] { ran.set_value(7); }));
  EXPECT_EQ(ran.get_future().get(), 7);
  // Destroying a thread that is still joinable would end the process, even though its body has
  // already delivered the value.
  thread.join();
}

}  // namespace
}  // namespace oculix
