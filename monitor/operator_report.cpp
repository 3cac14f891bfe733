#include "monitor/operator_report.h"

#include <cstdio>

namespace oculix {

void OperatorReport::Outcome(const std::string& kind, const Status& status,
                             const std::string& what,
                             const std::string& advice) {
  if (status) {
    Recovered(kind);
    return;
  }
  std::string text = what + ": " + status.reason();
  if (!advice.empty()) text += "; " + advice;
  Once(kind, text);
}

void OperatorReport::Once(const std::string& kind, const std::string& text) {
  if (!failing_.insert(kind).second) return;
  // Standard output first, so the line stands after the console line that
  // it explains.
  std::fflush(stdout);
  std::fprintf(stderr, "oculix: %s\n", text.c_str());
}

}  // namespace oculix
