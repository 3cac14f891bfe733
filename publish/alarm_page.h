// The page "alarms.html" of the alarm record: every kept picture, newest
// first, as a thumbnail with its date and time, linked to the full picture.
// Plain HTML and CSS, no script; the thumbnails wrap to fit a phone.
#pragma once

#include <string>
#include <vector>

namespace oculix {

// The page for the pictures `newestFirst` (file names in the folder
// "alarms" beside the page, as IsAlarmPictureName accepts them).
std::string AlarmPageText(const std::vector<std::string>& newestFirst);

}  // namespace oculix
