// The space left on the file system of a folder, for writers that must
// leave room for others (the alarm record leaves it to the live page).
//
// Safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace oculix {

struct DiskSpace {
  uint64_t freeBytes = 0;   // what the calling user may still write
  uint64_t totalBytes = 0;  // the file system's size
};

// The space of the file system that holds `folder`; nothing when the
// system does not say (a missing folder, say).
std::optional<DiskSpace> QueryDiskSpace(const std::string& folder);

// The words for a failed write's error number: a full disk is named as
// such ("no space left on the disk"), others in the system's words.
std::string WriteErrorText(int errorNumber);

}  // namespace oculix
