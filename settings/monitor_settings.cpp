/*
 * Defines the shared settings record and a reset to defaults.
 */
#include "settings/monitor_settings.h"

namespace oculix {

MonitorSettings monitorSettings;

void ResetMonitorSettings() { monitorSettings = MonitorSettings{}; }

}  // namespace oculix
