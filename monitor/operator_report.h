// OperatorReport: the failures the operator must hear of, one line each on
// standard error, said once per kind of failure until that kind succeeds
// again, so a failure that repeats every cycle does not flood the console.
//
// Used on the one thread of oculix.
#pragma once

#include <set>
#include <string>

#include "platform/status.h"

namespace oculix {

class OperatorReport final {
 public:
  // Says "oculix: <what>: <reason>; <advice>" unless `kind` is already
  // failing. Does nothing for a success, but marks `kind` as recovered.
  void Outcome(const std::string& kind, const Status& status,
               const std::string& what, const std::string& advice);
  // Says "oculix: <text>" unless `kind` is already failing.
  void Once(const std::string& kind, const std::string& text);
  // Marks `kind` as recovered: its next failure is said again.
  void Recovered(const std::string& kind) { failing_.erase(kind); }

 private:
  std::set<std::string> failing_;
};

}  // namespace oculix
