#include "porthaven/tls_support.h"

#include <iostream>

namespace porthaven {

// The Windows build's web server library is built without TLS.
std::string TlsUnavailableReason() {
  return "the Windows build of Porthaven serves plain HTTP only";
}

std::string CheckCertificatePem(const std::string&) {
  return TlsUnavailableReason();
}

int MakeCertificate(const std::string&, const std::string&) {
  std::cerr << "Porthaven: " << TlsUnavailableReason()
            << "; it cannot make certificates\n";
  return 1;
}

}  // namespace porthaven
