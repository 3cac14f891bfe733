// Plays every scripted scenario (the weathers too) at a given frame size
// through our analysis and, when OpenCV is installed, its frame difference,
// MOG2, KNN and GSOC, and prints for each requirement of each scenario the
// peak and lowest changed fraction over the frames it covers (or the share
// of the frames above the level), as a Markdown table.
#pragma once

#include <string>
#include <vector>

namespace oculix::motiscope::bench {

// Returns false when our analysis misses a requirement. `weatherOnly` plays
// only the weathers and lights; without `peers`, only our analysis judges.
// The weathers and lights are played again on each of `photos` (picture
// files) as the backdrop.
bool PrintScenarioTable(int width, int height, bool weatherOnly = false,
                        bool peers = true,
                        const std::vector<std::string>& photos = {});

}  // namespace oculix::motiscope::bench
