/*
 * Forwards file and thread calls to the native ones unless a fault set with Fail matches. Each
 * operation asks Injected, which logs and returns the failure, or returns an ok Status to let the
 * call go ahead. A fault stays in force for repeated calls until Heal, which leaves the log of
 * failures as it is. The mutex guards only the two lists and is not held during native calls.
 */
#include "tests/support/fake_system_calls.h"

#include <utility>

namespace oculix::testing {
namespace {

const char* NameOf(SystemCall call) {
  switch (call) {
    case SystemCall::kOpen:
      return "open";
    case SystemCall::kClose:
      return "close";
    case SystemCall::kRename:
      return "rename";
    case SystemCall::kRemove:
      return "remove";
    case SystemCall::kThread:
      return "thread";
  }
  return "?";
}

}  // namespace

void FakeSystemCalls::Fail(SystemCall call, int errorNumber,
                           std::string pathPart) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back({call, errorNumber, std::move(pathPart)});
}

void FakeSystemCalls::Heal() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

// Returns a copy, so a test can read it while other threads add failures.
std::vector<std::string> FakeSystemCalls::failures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failures_;
}

Status FakeSystemCalls::Injected(SystemCall call, const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Fault& fault : faults_) {
    if (fault.call != call) continue;
    // Matches any part of the path, and the first matching fault in the order of the Fail calls
    // decides.
    if (path.find(fault.pathPart) == std::string::npos) continue;
    Status failure = ErrnoFailure(fault.errorNumber);
    failures_.push_back(std::string(NameOf(call)) + " " + path + ": " +
                        failure.reason());
    return failure;
  }
  return Status::Ok();
}

std::FILE* FakeSystemCalls::Open(const std::string& path, const char* mode,
                                 Status& failure) {
  failure = Injected(SystemCall::kOpen, path);
  // An injected failure returns before the file is touched, so even a writing mode leaves old
  // content in place.
  if (!failure) return nullptr;
  return NativeSystemCalls().Open(path, mode, failure);
}

Status FakeSystemCalls::Close(std::FILE* file, const std::string& path) {
  // The real close comes first, so an injected failure leaks no open file; it then takes
  // precedence over the real result.
  const Status closed = NativeSystemCalls().Close(file, path);
  if (Status injected = Injected(SystemCall::kClose, path); !injected) {
    return injected;
  }
  return closed;
}

Status FakeSystemCalls::Rename(const std::string& from, const std::string& to) {
  // Matched against the target: a fault on the temporary name alone does not stop its rename.
  if (Status injected = Injected(SystemCall::kRename, to); !injected) {
    return injected;
  }
  return NativeSystemCalls().Rename(from, to);
}

Status FakeSystemCalls::Remove(const std::string& path) {
  if (Status injected = Injected(SystemCall::kRemove, path); !injected) {
    return injected;
  }
  return NativeSystemCalls().Remove(path);
}

Status FakeSystemCalls::StartThread(std::thread& thread,
                                    std::function<void()> body) {
  // On an injected failure `thread` stays as it was and `body` never runs.
  if (Status injected = Injected(SystemCall::kThread, ""); !injected) {
    return injected;
  }
  return NativeSystemCalls().StartThread(thread, std::move(body));
}

}  // namespace oculix::testing
