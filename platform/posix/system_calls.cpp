/*
 * Carries out file and thread calls on a POSIX system and reports each outcome as a Status.
 * Opening and closing go through the shared runtime helpers, while the other calls turn errno or
 * an exception's code into a Status here. One stateless object serves both Calls() and
 * NativeSystemCalls().
 */
#include "platform/system_calls.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/posix/posix_platform.h"
#include "platform/runtime_files.h"

namespace oculix {
namespace {

class PosixSystemCalls final : public SystemCalls {
 public:
  std::FILE* Open(const std::string& path, const char* mode,
                  Status& failure) override {
    return RuntimeOpen(path, mode, failure);
  }

  Status Close(std::FILE* file, const std::string& path) override {
    return RuntimeClose(file, path);
  }

  Status Rename(const std::string& from, const std::string& to) override {
    if (std::rename(from.c_str(), to.c_str()) == 0) return Status::Ok();
    return ErrnoFailure(errno);
  }

  Status Remove(const std::string& path) override {
    if (std::remove(path.c_str()) == 0 || errno == ENOENT) {
      return Status::Ok();
    }
    return ErrnoFailure(errno);
  }

  Status StartThread(std::thread& thread, std::function<void()> body) override {
    try {
      // A failed start throws before the assignment, so `thread` stays empty. Assigning over a
      // thread that is still joinable would end the process.
      thread = std::thread(std::move(body));
    } catch (const std::system_error& error) {
      return ErrnoFailure(error.code().value());
    }
    return Status::Ok();
  }
};

}  // namespace

SystemCalls& PosixPlatform::Calls() { return NativeSystemCalls(); }

SystemCalls& NativeSystemCalls() {
  static auto* calls = new PosixSystemCalls;
  return *calls;
}

}  // namespace oculix
