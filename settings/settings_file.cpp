#include "settings/settings_file.h"

namespace oculix {

std::string settingsLines[kMaxSettingsLines];
uint32_t settingsLineCount = 0;

// Placeholders until the settings file lands: nothing is read or applied.
void ReadSettingsFile(const std::string&) { settingsLineCount = 0; }
void ApplySettings() {}

}  // namespace oculix
