// HTTPS: whether this build can serve it, and the check of the file that
// turns it on (a PEM text with a private key and its certificate).
//
// Thread-safe.
#pragma once

#include <string>

namespace porthaven {

// The file beside the program that turns HTTPS on.
inline constexpr const char* kCertificateFileName = "porthaven.pem";
// The certificate alone, written by --make-certificate for browsers and
// tools to trust.
inline constexpr const char* kPublicCertificateFileName = "porthaven.crt";

// Empty when HTTPS can be served; otherwise why not, in words for the user.
std::string TlsUnavailableReason();

// Empty when `pem` holds a private key and a certificate that go together;
// otherwise what is wrong.
std::string CheckCertificatePem(const std::string& pem);

// The --make-certificate command: writes a new private key and a
// self-signed certificate for this computer's name and addresses, valid
// for 10 years, to `keyAndCertificatePath` (the owner's eyes only) and the
// certificate alone to `certificatePath`. Returns the exit code.
int MakeCertificate(const std::string& keyAndCertificatePath,
                    const std::string& certificatePath);

}  // namespace porthaven
