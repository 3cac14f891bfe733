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
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/disk_space.h"
#include "platform/status.h"
#include "platform/system_calls.h"

namespace oculix {

inline constexpr const char* kAlarmFolderName = "alarms";
inline constexpr const char* kAlarmPageName = "alarms.html";

// The room the record never takes: the larger of 64 MB and 1 % of the
// file system. The live page, the snapshot and the stopped picture are
// written beside the record, each under a temporary name first, so a
// snapshot of the largest frame needs a few tens of MB at worst; 1 % keeps
// room for the rest of the system (its logs) on a large disk as well.
inline constexpr uint64_t kLeastDiskReserveBytes = 64ull * 1024 * 1024;
inline constexpr uint64_t kDiskReservePercent = 1;

// The space of a folder's file system; nothing when it cannot be told.
using SpaceQuery =
    std::function<std::optional<DiskSpace>(const std::string& folder)>;

struct AlarmFolderLimits {
  size_t alarms = 500;
  uint64_t bytes = 200ull * 1000 * 1000;  // pictures and clips together
};

class AlarmFolder final {
 public:
  // Files are written and removed through `calls`, which must outlive
  // this object.
  AlarmFolder(SystemCalls& calls, std::string pageFolder,
              AlarmFolderLimits limits);
  AlarmFolder(const AlarmFolder&) = delete;
  AlarmFolder& operator=(const AlarmFolder&) = delete;

  SystemCalls& calls() const { return calls_; }
  // The folder of the pictures and clips, relative like the page folder.
  std::string path() const;
  // Makes the folder when it is missing (a deleted folder comes back; a
  // folder that cannot be made shows as the failure to write into it).
  void MakeFolder() const;
  // Success when `bytes` more can be written into the folder and leave the
  // reserve free; otherwise a failure that says "no space left on the
  // disk" with what is free and what is kept. A file system that does not
  // tell its space is taken to have room.
  Status RoomFor(uint64_t bytes) const;
  // Where RoomFor learns the space; the system's by default. Set before
  // the first write (tests make a disk full this way).
  void SetSpaceQuery(SpaceQuery query) { space_ = std::move(query); }

  // Deletes the oldest alarms beyond the limits and rewrites the page. The
  // newest alarm stays even when it alone is over the limits.
  Status Tidy();

 private:
  SystemCalls& calls_;
  const std::string pageFolder_;
  const AlarmFolderLimits limits_;
  SpaceQuery space_ = QueryDiskSpace;
  std::mutex mutex_;
};

}  // namespace oculix
