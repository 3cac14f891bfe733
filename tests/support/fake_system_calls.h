// FakeSystemCalls: the system's file and thread calls, made for real until
// a test tells one to fail, as a full disk, a read-only folder or a system
// out of threads would: "no space at the close of cap.jpg.tmp", "refused
// at the rename over index.html".
//
// Safe on any thread: writers on worker threads call it while a test sets
// faults.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system_calls.h"

namespace oculix::testing {

enum class SystemCall { kOpen, kClose, kRename, kRemove, kThread };

class FakeSystemCalls final : public SystemCalls {
 public:
  // From now on `call` fails with the system's `errorNumber` (ENOSPC,
  // EACCES, ...) on every path that contains `pathPart` (for a rename, the
  // target's; any path when empty). A failing close still closes the
  // stream, its bytes written; the other calls fail without doing
  // anything, as the system's do.
  void Fail(SystemCall call, int errorNumber, std::string pathPart = "");
  // Every call succeeds again, as far as the system lets it.
  void Heal();
  // The failures handed out so far, one line each: "close
  // public_html/cap.jpg.tmp: no space left on the disk".
  std::vector<std::string> failures() const;

  std::FILE* Open(const std::string& path, const char* mode,
                  Status& failure) override;
  Status Close(std::FILE* file, const std::string& path) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status Remove(const std::string& path) override;
  Status StartThread(std::thread& thread, std::function<void()> body) override;

 private:
  struct Fault {
    SystemCall call;
    int errorNumber;
    std::string pathPart;
  };
  // The fault that applies to `call` on `path`, told in `failures_`; ok
  // when none.
  Status Injected(SystemCall call, const std::string& path);

  mutable std::mutex mutex_;
  std::vector<Fault> faults_;
  std::vector<std::string> failures_;
};

}  // namespace oculix::testing
