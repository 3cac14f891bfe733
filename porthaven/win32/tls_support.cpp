#include "porthaven/tls_support.h"

#include <civetweb.h>

namespace porthaven {

// The Windows build of the library is made without TLS.
std::string TlsUnavailableReason() {
  if (mg_check_feature(MG_FEATURES_TLS) == 0) {
    return "this build of civetweb has no TLS";
  }
  return {};
}

}  // namespace porthaven
