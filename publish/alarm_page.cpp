#include "publish/alarm_page.h"

#include "publish/alarm_time.h"

namespace oculix {

namespace {

std::string EntryText(const AlarmEntry& alarm) {
  const std::string when = PictureTimeText(alarm.stem);
  const std::string picture = "alarms/" + alarm.stem + kAlarmPictureSuffix;
  if (!alarm.clip && !alarm.oldClip) {
    return "<li><a href=\"" + picture + "\"><img src=\"" + picture +
           "\" alt=\"Alarm at " + when + "\" loading=\"lazy\"></a><p>" + when +
           "</p></li>\n";
  }
  // Nothing of a clip is fetched before it is played: a long record stays
  // light on a phone. The type lets a browser that cannot play an older
  // WebM clip show its poster without fetching it.
  const bool mp4 = alarm.clip;
  std::string text = "<li><video controls playsinline preload=\"none\"";
  if (alarm.picture) text += " poster=\"" + picture + "\"";
  text += " title=\"Alarm at " + when + "\"><source src=\"alarms/" +
          alarm.stem + (mp4 ? kAlarmClipSuffix : kOldAlarmClipSuffix) +
          "\" type=\"" + (mp4 ? "video/mp4" : "video/webm") + "\"></video><p>" +
          when;
  if (alarm.picture) text += " <a href=\"" + picture + "\">picture</a>";
  return text + "</p></li>\n";
}

}  // namespace

std::string AlarmPageText(const std::vector<AlarmEntry>& newestFirst) {
  std::string page =
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n"
      "<title>Alarms seen by Oculix</title>\n"
      "<style>\n"
      "body { font-family: Verdana, Arial, Helvetica, sans-serif; "
      "margin: 8px; }\n"
      "h1 { font-size: 18px; }\n"
      "ul { list-style: none; margin: 0; padding: 0; display: flex; "
      "flex-wrap: wrap; gap: 8px; }\n"
      "li { width: 320px; max-width: 100%; }\n"
      // The box is reserved before the picture arrives, so that only the
      // thumbnails near the screen are fetched.
      "img, video { display: block; width: 100%; height: auto; aspect-ratio: 4 "
      "/ 3; "
      "object-fit: contain; background: #ddd; }\n"
      "p { font-size: 12px; margin: 2px 0 8px; }\n"
      "</style>\n</head>\n<body>\n"
      "<h1>Alarms seen by Oculix</h1>\n"
      "<p><a href=\"live.html\">Live view</a></p>\n";
  if (newestFirst.empty()) {
    page += "<p>No alarms recorded.</p>\n";
  } else {
    page += "<p>" + std::to_string(newestFirst.size()) +
            (newestFirst.size() == 1 ? " alarm" : " alarms") +
            ", newest first.</p>\n<ul>\n";
    for (const AlarmEntry& alarm : newestFirst) page += EntryText(alarm);
    page += "</ul>\n";
  }
  page += "</body>\n</html>\n";
  return page;
}

}  // namespace oculix
