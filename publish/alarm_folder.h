// AlarmFolder: the folder "alarms" of the page folder and the page
// "alarms.html" that lists it. Each alarm is a picture and, once written,
// its clip, both named after the alarm's moment ("20261217-031502-123.jpg"
// and ".mp4", or ".webm" from an earlier version); they count as one alarm
// and are deleted together, oldest first, when the record passes its
// limits.
//
// Thread safety: Tidy may be called from any thread; calls are serialised,
// so the picture writer and the clip writer never write the page at once.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/status.h"

namespace oculix {

inline constexpr const char* kAlarmFolderName = "alarms";
inline constexpr const char* kAlarmPageName = "alarms.html";

struct AlarmFolderLimits {
  size_t alarms = 500;
  uint64_t bytes = 200ull * 1000 * 1000;  // pictures and clips together
};

class AlarmFolder final {
 public:
  AlarmFolder(std::string pageFolder, AlarmFolderLimits limits);
  AlarmFolder(const AlarmFolder&) = delete;
  AlarmFolder& operator=(const AlarmFolder&) = delete;

  // The folder of the pictures and clips, relative like the page folder.
  std::string path() const;
  // Makes the folder when it is missing (a deleted folder comes back; a
  // folder that cannot be made shows as the failure to write into it).
  void MakeFolder() const;
  // Deletes the oldest alarms beyond the limits and rewrites the page. The
  // newest alarm stays even when it alone is over the limits.
  Status Tidy();

 private:
  const std::string pageFolder_;
  const AlarmFolderLimits limits_;
  std::mutex mutex_;
};

}  // namespace oculix
