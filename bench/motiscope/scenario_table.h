// Plays every scripted scenario (the weathers too) at a given frame size
// through our analysis and, when OpenCV is installed, its frame difference,
// MOG2, KNN and GSOC, and prints for each requirement of each scenario the
// peak and lowest changed fraction over the frames it covers (or the share
// of the frames above the level), as a Markdown table.
#pragma once

namespace oculix::motiscope::bench {

// Returns false when our analysis misses a requirement. `weatherOnly` plays
// only the weathers; without `peers`, only our analysis judges.
bool PrintScenarioTable(int width, int height, bool weatherOnly = false,
                        bool peers = true);

}  // namespace oculix::motiscope::bench
