// Status: the outcome of a call that can fail: a small code a caller can
// act on, and the reason in the system's own words for the operator.
//
// A plain value; copy it freely. Dropping one is a compile error in the
// developers' build: handle it, or say why not with IgnoreStatus.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace oculix {

// What kind of failure, as far as a caller would act differently on it.
enum class StatusCode : uint8_t {
  kOk,
  kNotFound,  // the file, folder or program is not there
  kRefused,   // no permission, or a read-only file system
  kNoSpace,   // the disk or the user's quota is full
  kIoError,   // the device failed the transfer
  kFailed,    // any other failure; the reason says which
};

// "not found", "refused", ...: the code's name for logs and tests.
const char* StatusCodeText(StatusCode code);

class [[nodiscard]] Status {
 public:
  static Status Ok() { return Status(); }
  static Status Failure(std::string reason) {
    return Failure(StatusCode::kFailed, std::move(reason));
  }
  static Status Failure(StatusCode code, std::string reason) {
    Status status;
    status.code_ = code == StatusCode::kOk ? StatusCode::kFailed : code;
    status.reason_ = std::move(reason);
    return status;
  }

  bool ok() const { return code_ == StatusCode::kOk; }
  explicit operator bool() const { return ok(); }
  StatusCode code() const { return code_; }
  // What went wrong; empty when ok().
  const std::string& reason() const { return reason_; }

  // The same failure with what was being done in front of the reason
  // ("cannot write x: no space left on the disk"); ok stays ok.
  Status Within(const std::string& doing) const {
    if (ok()) return *this;
    return Failure(code_, doing + ": " + reason_);
  }

 private:
  Status() = default;
  StatusCode code_ = StatusCode::kOk;
  std::string reason_;
};

// Drops `status` on purpose. `why` says why nobody needs to hear of it; it
// is there for the reader, not the program.
inline void IgnoreStatus(const Status& /*status*/, const char* /*why*/) {}

}  // namespace oculix
