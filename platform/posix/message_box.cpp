#include <cstdio>

#include "platform/posix/posix_platform.h"

namespace oculix {

// Without a dialog backend the text goes to standard error.
void PosixPlatform::ShowMessageBox(const std::string& text,
                                   const std::string& caption) {
  if (!caption.empty()) std::fprintf(stderr, "%s: ", caption.c_str());
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace oculix
