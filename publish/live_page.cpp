#include "publish/live_page.h"

namespace oculix {

// Placeholder until the page writer lands: writes nothing.
void WriteLivePage(bool) {}

}  // namespace oculix
