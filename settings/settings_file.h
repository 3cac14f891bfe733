// Reading "oculix.ini" and applying its keys to MonitorSettings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/monitor_settings.h"

namespace oculix {

inline constexpr uint32_t kMaxSettingsLines = 100;

// The lines of a settings file, without their line ends.
using SettingsLines = std::vector<std::string>;

// Up to 100 lines of the file; a missing file gives none.
SettingsLines ReadSettingsFile(const std::string& fileName);
// Applies `lines` to `settings`, key by key, with their console lines.
void ApplySettings(const SettingsLines& lines, MonitorSettings& settings);

}  // namespace oculix
