// The temporary files a killed run left in the page folder.
#include <filesystem>
#include <system_error>

#include "monitor/monitor.h"
#include "platform/platform_names.h"
#include "publish/staged_file.h"

namespace oculix {

void Monitor::RemoveStaleTemporaryFiles() {
  // What our own writers leave when killed between writing and renaming;
  // the web server must not serve it. Only the one running oculix does
  // this, so no writer is at work meanwhile.
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::recursive_directory_iterator entry(names::kPageFolder, error), end;
       !error && entry != end; entry.increment(error)) {
    const fs::path& path = entry->path();
    if (entry->is_regular_file(error) &&
        path.filename().string().ends_with(kStagedSuffix)) {
      IgnoreStatus(platform_.Calls().Remove(path.string()),
                   "the web server never serves a temporary file, and the "
                   "next write of that file starts it anew");
    }
  }
}

}  // namespace oculix
