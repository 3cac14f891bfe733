/*
 * Makes and checks the PEM text of a private key with its certificate. MakeCertificate refuses to
 * replace an existing key file, takes the names and addresses from ThisComputer, has MakePems
 * build both texts in memory and only then writes the two files. CheckCertificatePem judges such a
 * text by loading it into throwaway GnuTLS credentials. The checks return an empty string for
 * success and otherwise the reason.
 */
#include "porthaven/tls_support.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <microhttpd.h>

#include <ctime>
#include <filesystem>
#include <iostream>

#include "porthaven/digest_hash.h"
#include "porthaven/this_computer.h"

namespace porthaven {
namespace {

// 36525 days are 100 years of 365.25 days; divided by 10 that gives 315,576,000 seconds. The
// product before the division, 3,155,760,000, does not fit a signed 32-bit integer, hence time_t
// from the first factor on.
constexpr std::time_t kTenYears = std::time_t{36525} * 24 * 3600 / 10;

std::string Why(const char* what, int code) {
  return std::string(what) + ": " + gnutls_strerror(code);
}

// Makes the PEM texts of a new key and its self-signed certificate, or
// says why not in `error`.
bool MakePems(const ComputerIdentity& identity, std::string* keyPem,
              std::string* certificatePem, std::string* error) {
  gnutls_x509_privkey_t key = nullptr;
  gnutls_x509_crt_t certificate = nullptr;
  int code = gnutls_x509_privkey_init(&key);
  if (code == 0) {
    code = gnutls_x509_privkey_generate(
        key, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1),
        0);
  }
  if (code != 0) {
    *error = Why("cannot make a key", code);
    if (key) gnutls_x509_privkey_deinit(key);
    return false;
  }
  const std::time_t now = std::time(nullptr);
  std::string serial = RandomBytes(16);
  // An empty serial means that no random bytes were had; testing it first also keeps serial[0]
  // below within bounds.
  bool ok = !serial.empty() && gnutls_x509_crt_init(&certificate) == 0;
  if (ok) {
    // DER integers are signed: a first byte of 0xC3 would make the serial negative, and the mask
    // turns it into 0x43.
    serial[0] = static_cast<char>(serial[0] & 0x7f);  // a positive number
    // Needs at least one name; ThisComputer's list begins with the host name.
    const std::string& name = identity.names.front();
    // Each call gives 0 on success, and the chain stops at the first failure. Version 3 is needed
    // for the extensions set here and below. Validity starts an hour back, so a client whose clock
    // is somewhat slow accepts the certificate at once. The basic constraints 0 and -1 mean no
    // certificate authority and no path length.
    ok = gnutls_x509_crt_set_version(certificate, 3) == 0 &&
         gnutls_x509_crt_set_serial(certificate, serial.data(),
                                    serial.size()) == 0 &&
         gnutls_x509_crt_set_activation_time(certificate, now - 3600) == 0 &&
         gnutls_x509_crt_set_expiration_time(certificate, now + kTenYears) ==
             0 &&
         gnutls_x509_crt_set_dn_by_oid(certificate, GNUTLS_OID_X520_COMMON_NAME,
                                       0, name.data(), name.size()) == 0 &&
         gnutls_x509_crt_set_dn_by_oid(certificate,
                                       GNUTLS_OID_X520_ORGANIZATION_NAME, 0,
                                       "Porthaven", 9) == 0 &&
         gnutls_x509_crt_set_basic_constraints(certificate, 0, -1) == 0 &&
         gnutls_x509_crt_set_key_usage(certificate,
                                       GNUTLS_KEY_DIGITAL_SIGNATURE) == 0 &&
         gnutls_x509_crt_set_key_purpose_oid(
             certificate, GNUTLS_KP_TLS_WWW_SERVER, 0) == 0 &&
         gnutls_x509_crt_set_key(certificate, key) == 0;
    // Browsers match the host against these alternative names, not the common name, so the first
    // name is repeated here. GNUTLS_FSAN_APPEND keeps the entries already added.
    for (const std::string& dns : identity.names) {
      ok =
          ok && gnutls_x509_crt_set_subject_alt_name(
                    certificate, GNUTLS_SAN_DNSNAME, dns.data(),
                    static_cast<unsigned>(dns.size()), GNUTLS_FSAN_APPEND) == 0;
    }
    // An IP entry takes the raw 4 or 16 bytes, not the text form.
    for (const std::string& ip : identity.addresses) {
      ok = ok && gnutls_x509_crt_set_subject_alt_name(
                     certificate, GNUTLS_SAN_IPADDRESS, ip.data(),
                     static_cast<unsigned>(ip.size()), GNUTLS_FSAN_APPEND) == 0;
    }
    unsigned char keyId[64];
    std::size_t keyIdSize = sizeof keyId;
    // The key id is derived from the public key, so it comes after set_key. Signing comes last
    // because the signature covers all the fields; passing the certificate as its own issuer makes
    // it self-signed.
    ok = ok &&
         gnutls_x509_crt_get_key_id(certificate, GNUTLS_KEYID_USE_SHA1, keyId,
                                    &keyIdSize) == 0 &&
         gnutls_x509_crt_set_subject_key_id(certificate, keyId, keyIdSize) ==
             0 &&
         gnutls_x509_crt_sign2(certificate, certificate, key, GNUTLS_DIG_SHA256,
                               0) == 0;
  }
  gnutls_datum_t keyText{};
  gnutls_datum_t certificateText{};
  // If `ok` is already false, nothing is exported and both texts stay null.
  ok = ok &&
       gnutls_x509_privkey_export2_pkcs8(key, GNUTLS_X509_FMT_PEM, nullptr,
                                         GNUTLS_PKCS_PLAIN, &keyText) == 0 &&
       gnutls_x509_crt_export2(certificate, GNUTLS_X509_FMT_PEM,
                               &certificateText) == 0;
  if (ok) {
    // The outputs are set only when both exports worked, so a caller never gets a key without its
    // certificate.
    keyPem->assign(reinterpret_cast<char*>(keyText.data), keyText.size);
    certificatePem->assign(reinterpret_cast<char*>(certificateText.data),
                           certificateText.size);
  } else {
    *error = "cannot make the certificate";
  }
  // Reached on success and failure alike; GnuTLS allocated these buffers, and freeing a null one
  // does nothing.
  gnutls_free(keyText.data);
  gnutls_free(certificateText.data);
  if (certificate) gnutls_x509_crt_deinit(certificate);
  gnutls_x509_privkey_deinit(key);
  return ok;
}

}  // namespace

std::string TlsUnavailableReason() {
  if (MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
    return "this build of libmicrohttpd has no TLS";
  }
  return {};
}

std::string CheckCertificatePem(const std::string& pem) {
  // Matches only the end of the marker, so "BEGIN EC PRIVATE KEY-----" passes as well. These two
  // searches give a plainer reason than the GnuTLS error would.
  if (pem.find("PRIVATE KEY-----") == std::string::npos) {
    return "it holds no private key (PEM \"PRIVATE KEY\")";
  }
  if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    return "it holds no certificate (PEM \"CERTIFICATE\")";
  }
  gnutls_certificate_credentials_t credentials = nullptr;
  if (gnutls_certificate_allocate_credentials(&credentials) != 0) {
    return "cannot check it";
  }
  // The cast is there because gnutls_datum_t has no const pointer.
  const gnutls_datum_t text{
      reinterpret_cast<unsigned char*>(const_cast<char*>(pem.data())),
      static_cast<unsigned>(pem.size())};
  // The same text serves as certificate and key, as one file holds both; loading also fails when
  // the two do not belong together.
  const int code = gnutls_certificate_set_x509_key_mem(
      credentials, &text, &text, GNUTLS_X509_FMT_PEM);
  gnutls_certificate_free_credentials(credentials);
  return code < 0 ? Why("its key and certificate cannot be used", code)
                  : std::string();
}

int MakeCertificate(const std::string& keyAndCertificatePath,
                    const std::string& certificatePath) {
  std::error_code unused;
  // The error_code form does not throw; if the path cannot be examined it gives false, and the run
  // goes on to the write, which reports its own failure.
  if (std::filesystem::exists(keyAndCertificatePath, unused)) {
    std::cerr << "Porthaven: " << keyAndCertificatePath
              << " already exists; nothing changed (remove it first to make "
                 "a new one)\n";
    return 1;
  }
  const ComputerIdentity identity = ThisComputer();
  std::string keyPem;
  std::string certificatePem;
  std::string error;
  if (!MakePems(identity, &keyPem, &certificatePem, &error)) {
    std::cerr << "Porthaven: " << error << "\n";
    return 1;
  }
  // The key file goes last because the check above looks for it: if the certificate cannot be
  // written, no key file is left behind to block another try. Only the file with the key is
  // limited to its owner.
  if (!WriteWholeFile(certificatePath, certificatePem, /*ownerOnly=*/false) ||
      !WriteWholeFile(keyAndCertificatePath, keyPem + certificatePem,
                      /*ownerOnly=*/true)) {
    std::cerr << "Porthaven: cannot write " << keyAndCertificatePath << " and "
              << certificatePath << "\n";
    return 1;
  }
  std::string names;
  for (const std::string& shown : identity.shown) {
    names += (names.empty() ? "" : ", ") + shown;
  }
  std::cout << "Porthaven: wrote " << keyAndCertificatePath
            << " (private key and certificate; Porthaven serves HTTPS from "
               "its next start) and "
            << certificatePath
            << " (the certificate alone, for browsers and tools to trust), "
               "self-signed for "
            << names << ", valid for 10 years.\n";
  return 0;
}

}  // namespace porthaven
