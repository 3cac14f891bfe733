// Calibration: proves the view is calm before the monitor arms itself.
#pragma once

namespace oculix {

// True when armed, false when the view showed movement in more than 30 of
// 50 judged frames (the user has then been told in a message box).
bool CalibrateView();

}  // namespace oculix
