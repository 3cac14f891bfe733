// Control files: marker files in the working folder that order a running
// oculix to clear an alarm ("stopoculixfile") or shut down
// ("closeoculixfile").
//
// Used on the one thread of oculix.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "monitor/operator_report.h"
#include "platform/platform_names.h"
#include "platform/status.h"

namespace oculix {

using names::kCloseControlFile;
using names::kStopControlFile;

// Removes a control file; the system's reason when it cannot.
Status RemoveControlFile(const std::string& fileName);

class ControlFiles final {
 public:
  using Remover = std::function<Status(const std::string& fileName)>;

  // Failures to remove a file are said through `report`, which must outlive
  // this object.
  explicit ControlFiles(OperatorReport& report,
                        Remover remove = RemoveControlFile)
      : report_(report), remove_(std::move(remove)) {}

  // True when the file could be opened for reading; it is then removed. A
  // file that cannot be removed is said once and obeyed once: it counts
  // again only once it is written anew (its time changes), or gone and
  // back, so a stuck file does not clear every alarm or stop every run.
  bool Consume(const std::string& fileName);
  // How files are removed from now on (tests make removal fail).
  void SetRemover(Remover remove) { remove_ = std::move(remove); }

 private:
  OperatorReport& report_;
  Remover remove_;
  // Files that could not be removed, with their time when last obeyed.
  std::map<std::string, std::filesystem::file_time_type> stuck_;
};

}  // namespace oculix
