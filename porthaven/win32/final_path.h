// The path that Windows resolved for an open file or folder, links and
// short names followed, without the "\\?\" prefix of long paths; empty
// when the system cannot tell.
#pragma once

#include <string>

namespace porthaven {

std::string FinalPath(void* handle);

}  // namespace porthaven
