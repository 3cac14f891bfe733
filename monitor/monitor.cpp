// The Monitor's making and end.
#include "monitor/monitor.h"

#include "platform/platform_names.h"

namespace oculix {

// Ties the Monitor's parts to the platform it was given and routes the alarm record's outcomes
// into their own report; the modules are bound later, by BindModules.
Monitor::Monitor(Platform& platform)
    : platform_(platform),
      sounds_(platform, settings_.soundEnabled),
      record_(
          platform.Calls(), names::kPageFolder, [this](const Status& outcome) {
            recordReport_.Outcome("record", outcome,
                                  "cannot keep the alarm picture",
                                  "the alarm goes on without it; free space or "
                                  "make Porthaven/public_html/alarms writable");
          }) {}

Monitor::~Monitor() {
  // One bound module is enough, as binding may have stopped between the two.
  if (camera_.library != nullptr || motion_.library != nullptr) {
    ReleaseModules();
  }
}

}  // namespace oculix
