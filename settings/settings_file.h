// Reading "oculix.ini" and applying its keys to MonitorSettings.
#pragma once

#include <cstdint>
#include <string>

namespace oculix {

inline constexpr uint32_t kMaxSettingsLines = 100;

extern std::string settingsLines[kMaxSettingsLines];
extern uint32_t settingsLineCount;

// Stores up to 100 lines of the file; a missing file stores nothing.
void ReadSettingsFile(const std::string& fileName);
// Applies the stored lines, key by key, with their console lines.
void ApplySettings();

}  // namespace oculix
