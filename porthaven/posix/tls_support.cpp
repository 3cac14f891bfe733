#include "porthaven/tls_support.h"

#include <civetweb.h>
#include <dlfcn.h>

#include <cstdio>

namespace porthaven {
namespace {

// The library opens OpenSSL itself, by these unversioned names.
constexpr const char* kSslLibrary = "libssl.so";
constexpr const char* kCryptoLibrary = "libcrypto.so";

bool VersionAtMost(const char* version, int major, int minor) {
  int haveMajor = 0;
  int haveMinor = 0;
  if (std::sscanf(version, "%d.%d", &haveMajor, &haveMinor) != 2) return false;
  return haveMajor < major || (haveMajor == major && haveMinor <= minor);
}

}  // namespace

std::string TlsUnavailableReason() {
  if (mg_check_feature(MG_FEATURES_TLS) == 0) {
    return "this build of civetweb has no TLS";
  }
  void* ssl = dlopen(kSslLibrary, RTLD_LAZY | RTLD_LOCAL);
  void* crypto = dlopen(kCryptoLibrary, RTLD_LAZY | RTLD_LOCAL);
  std::string reason;
  if (ssl == nullptr || crypto == nullptr) {
    reason =
        "civetweb needs OpenSSL's libssl.so and libcrypto.so for TLS "
        "(Debian package libssl-dev), and they are not installed";
  } else if (VersionAtMost(mg_version(), 1, 15) &&
             dlsym(ssl, "SSL_get_peer_certificate") == nullptr) {
    // civetweb up to 1.15 calls this function on every TLS connection and
    // crashes when it is missing, as it is from OpenSSL 3 on.
    reason = std::string("civetweb ") + mg_version() +
             " cannot use the installed OpenSSL 3 (it lacks "
             "SSL_get_peer_certificate, and civetweb would crash at the first "
             "TLS connection)";
  }
  if (ssl != nullptr) dlclose(ssl);
  if (crypto != nullptr) dlclose(crypto);
  return reason;
}

}  // namespace porthaven
