// The alarm record's part of the alarm response: the picture, the clip,
// and the details handed to the on-alarm command.
#include <chrono>
#include <cstdio>

#include "monitor/monitor.h"

namespace oculix {

Environment Monitor::RecordAlarm() {
  const uint32_t width = settings_.captureWidth;
  const uint32_t height = settings_.captureHeight;
  const bool framed = state_.frameBuffer.size() >= size_t{width} * height * 3;
  const AlarmPicture picture =
      record_.Keep(framed ? state_.frameBuffer.data() : nullptr, width, height,
                   platform_.TickMs(), std::chrono::system_clock::now());
  // The clip of the alarm that this picture belongs to.
  const std::string clip =
      clips_ && !picture.stem.empty()
          ? clips_->AlarmSeen(picture.stem, platform_.TickMs())
          : std::string();
  const double pixels = static_cast<double>(width) * height;
  char changed[32];
  std::snprintf(changed, sizeof changed, "%.2f",
                pixels > 0 ? 100.0 * state_.lastDifferenceSum / pixels : 0.0);
  return {{"OCULIX_ALARM_PICTURE", picture.path},
          {"OCULIX_ALARM_TIME", picture.time},
          {"OCULIX_CHANGED_PERCENT", changed},
          {"OCULIX_ALARM_CLIP", clip}};
}

}  // namespace oculix
