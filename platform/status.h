// Status: the outcome of a platform call that can fail, with the reason in
// the system's own words when it did.
//
// A plain value; copy it freely.
#pragma once

#include <string>
#include <utility>

namespace oculix {

class Status {
 public:
  static Status Ok() { return Status(); }
  static Status Failure(std::string reason) {
    Status status;
    status.ok_ = false;
    status.reason_ = std::move(reason);
    return status;
  }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  // What went wrong; empty when ok().
  const std::string& reason() const { return reason_; }

 private:
  Status() = default;
  bool ok_ = true;
  std::string reason_;
};

}  // namespace oculix
