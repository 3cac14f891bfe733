// Reading "oculix.ini" and applying its keys to MonitorSettings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"
#include "settings/monitor_settings.h"

namespace oculix {

inline constexpr uint32_t kMaxSettingsLines = 100;
// A larger file is not read at all.
inline constexpr uint64_t kMaxSettingsBytes = 1024 * 1024;

// The lines of a settings file, without their line ends.
using SettingsLines = std::vector<std::string>;

// Reads up to 100 lines of the file into `lines`, without a leading UTF-8
// byte-order mark. A missing file gives no lines and succeeds. A file that
// exists but is not plain text of at most 1 MB that can be read (a pipe, a
// device, a folder, a dangling link, no right to read, NUL bytes) fails
// with the reason, naming the file, and gives no lines.
Status ReadSettingsFile(const std::string& fileName, SettingsLines& lines);
// Applies `lines` to `settings`, key by key, with their console lines.
// A line that is not a setting, a key given again, or a value that is read
// differently from how it looks or could never raise an alarm, is told on
// standard error with its line number; a value that could never raise an
// alarm (or be captured) is not used. Blanks and tabs around a key or a
// value are ignored, and a value wholly in double quotes loses them. The
// command of ONLOCKEXECUTE is the whole text between the line's first "("
// and last ")", so read.
void ApplySettings(const SettingsLines& lines, MonitorSettings& settings);

}  // namespace oculix
