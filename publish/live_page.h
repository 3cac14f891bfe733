// The live page "index.html" that remote viewers watch: it shows the
// snapshot, reloads itself at the refresh interval, and is red during an
// alarm. Written whole at every call; failures are silent.
#pragma once

namespace oculix {

void WriteLivePage(bool alarm);

}  // namespace oculix
