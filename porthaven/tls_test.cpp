// HTTPS with a certificate made by Porthaven itself, fetched by curl and
// by headless Chromium over a loopback port.
#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "porthaven/testing/http_test_client.h"
#include "porthaven/testing/porthaven_process.h"

namespace porthaven::testing {
namespace {

namespace fs = std::filesystem;

const std::string kPage =
    "<html><body><img src=\"cap.jpg\" width=\"4\"></body></html>";

// Runs a shell command; returns its standard output and sets `exitCode`.
std::string Shell(const std::string& command, int* exitCode) {
  std::string output;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, count);
  }
  const int status = pclose(pipe);
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

// base64(SHA-256(SubjectPublicKeyInfo)) of the PEM certificate: the pin
// that makes Chromium trust this one certificate and no other.
std::string SpkiPin(const std::string& pem) {
  gnutls_x509_crt_t certificate = nullptr;
  gnutls_pubkey_t key = nullptr;
  gnutls_datum_t text{
      reinterpret_cast<unsigned char*>(const_cast<char*>(pem.data())),
      static_cast<unsigned>(pem.size())};
  gnutls_datum_t der{};
  gnutls_datum_t base64{};
  std::string pin;
  unsigned char hash[32];
  if (gnutls_x509_crt_init(&certificate) == 0 &&
      gnutls_x509_crt_import(certificate, &text, GNUTLS_X509_FMT_PEM) == 0 &&
      gnutls_pubkey_init(&key) == 0 &&
      gnutls_pubkey_import_x509(key, certificate, 0) == 0 &&
      gnutls_pubkey_export2(key, GNUTLS_X509_FMT_DER, &der) == 0 &&
      gnutls_hash_fast(GNUTLS_DIG_SHA256, der.data, der.size, hash) == 0) {
    const gnutls_datum_t raw{hash, sizeof hash};
    if (gnutls_base64_encode2(&raw, &base64) == 0) {
      pin.assign(reinterpret_cast<char*>(base64.data), base64.size);
    }
  }
  gnutls_free(der.data);
  gnutls_free(base64.data);
  if (key) gnutls_pubkey_deinit(key);
  if (certificate) gnutls_x509_crt_deinit(certificate);
  return pin;
}

class PorthavenTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_.Write("public_html/index.html", kPage);
    // A 4x4 grey JPEG; Chromium must decode it.
    int code = 0;
    Shell(
        "ffmpeg -loglevel error -f lavfi -i color=gray:size=4x4 -frames:v 1 " +
            install_.Path("public_html/cap.jpg") + " 2>&1",
        &code);
    ASSERT_EQ(code, 0);
    const Ended made = RunPorthaven(install_, {"--make-certificate"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    port_ = FreePort();
  }

  void Start() {
    process_ = std::make_unique<PorthavenProcess>(
        install_, std::vector<std::string>{"127.0.0.1", std::to_string(port_)});
    ASSERT_TRUE(process_->serving()) << process_->Wait().err;
  }

  // curl trusting only the made certificate; prints the status, then the
  // body.
  std::string Curl(const std::string& path, const std::string& options,
                   int* code) {
    return Shell("curl -sS --max-time 20 --cacert " +
                     install_.Path("porthaven.crt") + " " + options +
                     " -w '%{http_code}' https://127.0.0.1:" +
                     std::to_string(port_) + path + " 2>&1",
                 code);
  }

  PorthavenInstall install_;
  int port_ = 0;
  std::unique_ptr<PorthavenProcess> process_;
};

TEST_F(PorthavenTlsTest, MakesAKeyForItsOwnerAndACertificateForAll) {
  struct stat key {};
  struct stat certificate {};
  ASSERT_EQ(stat(install_.Path("porthaven.pem").c_str(), &key), 0);
  ASSERT_EQ(stat(install_.Path("porthaven.crt").c_str(), &certificate), 0);
  EXPECT_EQ(key.st_mode & 0777, 0600u);
  EXPECT_EQ(certificate.st_mode & 0777, 0644u);
  const std::string both = install_.Read("porthaven.pem");
  const std::string alone = install_.Read("porthaven.crt");
  EXPECT_NE(both.find("PRIVATE KEY-----"), std::string::npos);
  EXPECT_NE(both.find(alone), std::string::npos);
  EXPECT_EQ(alone.find("PRIVATE"), std::string::npos);

  int code = 0;
  const std::string text =
      Shell("certtool -i --infile " + install_.Path("porthaven.crt") + " 2>&1",
            &code);
  if (code == 0) {  // certtool (gnutls-bin) is optional
    EXPECT_NE(text.find("IPAddress: 127.0.0.1"), std::string::npos) << text;
    EXPECT_NE(text.find("DNSname: localhost"), std::string::npos) << text;
  }
  // Never overwritten: a new one is made on purpose, by removing the old.
  const Ended again = RunPorthaven(install_, {"--make-certificate"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("already exists"), std::string::npos);
  EXPECT_EQ(install_.Read("porthaven.pem"), both);
}

TEST_F(PorthavenTlsTest, ServesHttpsToCurlWithAndWithoutPasswords) {
  Start();
  int code = 0;
  EXPECT_EQ(Curl("/", "", &code), kPage + "200");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Curl("/cap.jpg", "-o /dev/null", &code), "200");
  // A part is read from its own place in the file here too.
  EXPECT_EQ(Curl("/", "-r 6-11", &code), "<body>206");

  // Plain HTTP to the HTTPS port gets nothing served, only what to do.
  const auto plain = Request(port_, "GET", "/");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 400);
  EXPECT_NE(plain->body.find("use https://"), std::string::npos) << plain->body;
  // Nor does a client that does not trust the certificate.
  Shell("curl -sS --max-time 20 -o /dev/null https://127.0.0.1:" +
            std::to_string(port_) + "/ 2>&1",
        &code);
  EXPECT_NE(code, 0);

  ASSERT_EQ(RunPorthaven(install_, {"--passwd", "alice"}, "pw\n").exitCode, 0);
  EXPECT_EQ(Curl("/", "-o /dev/null", &code), "401");
  EXPECT_EQ(Curl("/", "--digest -u alice:pw", &code), kPage + "200");
  EXPECT_EQ(Curl("/", "--digest -u alice:wrong -o /dev/null", &code), "401");
}

TEST_F(PorthavenTlsTest, ServesThePageToHeadlessChromium) {
  const fs::path driver = fs::path(OCULIX_SOURCE_DIR) / "tests/browser";
  ASSERT_TRUE(fs::exists(driver / "node_modules/playwright-core"))
      << "run scripts/install-deps (it installs the browser driver)";
  ASSERT_EQ(RunPorthaven(install_, {"--passwd", "alice"}, "pw\n").exitCode, 0);
  Start();
  const std::string pin = SpkiPin(install_.Read("porthaven.crt"));
  ASSERT_FALSE(pin.empty());
  const std::string url = "https://127.0.0.1:" + std::to_string(port_) + "/";
  int code = 0;
  const std::string seen = Shell("node " + (driver / "fetch.mjs").string() +
                                     " " + url + " " + pin + " alice pw 2>&1",
                                 &code);
  EXPECT_EQ(code, 0) << seen;
  EXPECT_EQ(seen, "{\"status\":200,\"imageWidth\":4,\"imageHeight\":4}\n");

  // The same browser with a wrong password is refused.
  const std::string refused =
      Shell("node " + (driver / "fetch.mjs").string() + " " + url + " " + pin +
                " alice wrong 2>&1",
            &code);
  EXPECT_EQ(refused.rfind("{\"status\":401", 0), 0u) << refused;
}

}  // namespace
}  // namespace porthaven::testing
