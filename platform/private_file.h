// Whether a file of secrets (a password) is kept from other users.
//
// Safe on any thread.
#pragma once

#include <string>

#include "platform/status.h"

namespace oculix {

// Ok when no one but the owner of the file `path` may read it (the system's
// own administrators aside, who may read anything); otherwise a failure
// that says who else may, and how to make it private. A file whose access
// cannot be learned is a failure too.
Status CheckPrivateFile(const std::string& path);

}  // namespace oculix
