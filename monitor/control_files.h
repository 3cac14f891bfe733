// Control files: marker files in the working folder that order a running
// oculix to clear an alarm ("stopoculixfile") or shut down
// ("closeoculixfile").
//
// Used on the one thread of oculix.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "monitor/operator_report.h"
#include "platform/platform_names.h"
#include "platform/status.h"
#include "platform/system_calls.h"

namespace oculix {

using names::kCloseControlFile;
using names::kStopControlFile;

class ControlFiles final {
 public:
  // Files are removed through `calls`; failures to remove one are said
  // through `report`. Both must outlive this object.
  ControlFiles(OperatorReport& report, SystemCalls& calls)
      : report_(report), calls_(calls) {}

  // True when the file could be opened for reading; it is then removed. A
  // file that cannot be removed is said once and obeyed once: it counts
  // again only once it is written anew (its time changes), or gone and
  // back, so a stuck file does not clear every alarm or stop every run.
  bool Consume(const std::string& fileName);

 private:
  OperatorReport& report_;
  SystemCalls& calls_;
  // Files that could not be removed, with their time when last obeyed.
  std::map<std::string, std::filesystem::file_time_type> stuck_;
};

}  // namespace oculix
