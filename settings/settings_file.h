// Reading "oculix.ini" and applying its keys to MonitorSettings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/monitor_settings.h"

namespace oculix {

inline constexpr uint32_t kMaxSettingsLines = 100;
// A larger file is not read at all.
inline constexpr uint64_t kMaxSettingsBytes = 1024 * 1024;

// The lines of a settings file, without their line ends.
using SettingsLines = std::vector<std::string>;

// Up to 100 lines of the file; a missing file gives none, and so does one
// that is not a plain file or is larger than 1 MB (said on standard error).
SettingsLines ReadSettingsFile(const std::string& fileName);
// Applies `lines` to `settings`, key by key, with their console lines.
// A line that is not a setting, or a value that is read differently from
// how it looks or could never raise an alarm, is told on standard error
// with its line number; a value that could never raise an alarm (or be
// captured) is not used.
void ApplySettings(const SettingsLines& lines, MonitorSettings& settings);

}  // namespace oculix
