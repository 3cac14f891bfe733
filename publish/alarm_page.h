// The page "alarms.html" of the alarm record: every kept alarm, newest
// first, with its date and time: its clip, playing inline with the picture
// as its poster, or the picture alone as a thumbnail linked to the full
// picture. Plain HTML and CSS, no script; the entries wrap to fit a phone.
#pragma once

#include <string>
#include <vector>

namespace oculix {

struct AlarmEntry {
  std::string stem;  // "20261217-031502-123"
  bool picture = false;
  bool clip = false;     // "20261217-031502-123.mp4"
  bool oldClip = false;  // the WebM clip of an earlier version
};

// The page for the alarms `newestFirst`, whose files lie in the folder
// "alarms" beside the page.
std::string AlarmPageText(const std::vector<AlarmEntry>& newestFirst);

}  // namespace oculix
