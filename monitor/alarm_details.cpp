// The alarm record's part of the alarm response: the picture, the clip,
// and the details handed to the on-alarm command.
#include <chrono>
#include <cstdio>

#include "monitor/monitor.h"

namespace oculix {

Environment Monitor::RecordAlarm() {
  const uint32_t width = settings_.captureWidth;
  const uint32_t height = settings_.captureHeight;
  // Named now, the frame copied after the command started (KeepAlarmFrame).
  const AlarmPicture picture = record_.Name(FrameComplete(), platform_.TickMs(),
                                            std::chrono::system_clock::now());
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

bool Monitor::FrameComplete() const {
  return state_.frameBuffer.size() >=
         size_t{settings_.captureWidth} * settings_.captureHeight * 3;
}

void Monitor::KeepAlarmFrame() {
  if (!FrameComplete()) return;
  record_.Take(state_.frameBuffer.data(), settings_.captureWidth,
               settings_.captureHeight);
}

}  // namespace oculix
