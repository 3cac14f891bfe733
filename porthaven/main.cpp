// Porthaven: serves the folder public_html beside this program, read-only,
// until SIGTERM, SIGINT or SIGHUP. Start-up failures go to standard error; once
// serving, what happens goes to porthaven.log beside the program.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "porthaven/digest_hash.h"
#include "porthaven/listen_address.h"
#include "porthaven/listen_probe.h"
#include "porthaven/log_file.h"
#include "porthaven/password_file.h"
#include "porthaven/process.h"
#include "porthaven/server.h"
#include "porthaven/tls_support.h"

namespace porthaven {
namespace {

constexpr int kUsageError = 2;
constexpr int kCannotServe = 1;
// How long closing the open connections may take after a stop signal.
constexpr auto kStopBound = std::chrono::milliseconds(100);
// How long a Porthaven being replaced may take to end.
constexpr int kReplaceBound = 5000;
// Beside the pid file: the URL the running Porthaven serves.
constexpr const char* kServingFileName = "Porthaven.serving";

constexpr const char* kUsage =
    "Usage: Porthaven ADDRESS PORT\n"
    "       Porthaven --passwd USER\n"
    "       Porthaven --make-certificate\n"
    "Serves the folder public_html beside the program at ADDRESS:PORT, for\n"
    "example \"Porthaven 127.0.0.1 8080\" (this computer only) or\n"
    "\"Porthaven 0.0.0.0 8080\" (every network). With a file .htpasswd\n"
    "beside the program every request needs a password; --passwd adds a\n"
    "user to it. With a file porthaven.pem (key and certificate) beside the\n"
    "program it serves HTTPS; --make-certificate writes a self-signed one.\n"
    "Once serving it writes what happens to porthaven.log beside the\n"
    "program.\n";

int Fail(const std::string& message, int code = kCannotServe) {
  std::cerr << "Porthaven: " << message << "\n";
  return code;
}

bool Exists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

std::string Where(const ListenAddress& where) {
  return where.address + ":" + std::to_string(where.port);
}

std::string BusyMessage(const ListenAddress& where, const ProbeResult& probe) {
  const std::string what = "cannot listen on " + Where(where) + ": ";
  switch (probe.outcome) {
    case ProbeOutcome::kInUse:
      return what +
             "the port is already in use by another program; choose another "
             "port (the PORTHAVEN line of oculix.ini) or stop that program";
    case ProbeOutcome::kNotPermitted:
      return what + probe.systemMessage +
             " (ports below 1024 need administrator rights; choose a port "
             "such as 8080)";
    case ProbeOutcome::kNotLocal:
      return what + probe.systemMessage +
             " (the address belongs to no network interface of this "
             "computer; use 127.0.0.1 or 0.0.0.0)";
    case ProbeOutcome::kOther:
    case ProbeOutcome::kFree:
      break;
  }
  return what + probe.systemMessage;
}

std::uint64_t MonotonicMilliseconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

bool WriteWhole(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".new";
  {
    std::ofstream file(temporary, std::ios::trunc | std::ios::binary);
    file << text;
    if (!file.flush()) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

int Serve(const ListenAddress& where) {
  const std::string programFolder = ProgramFolder();
  if (programFolder.empty()) return Fail("cannot find the program's folder");
  const std::string served = programFolder + "/public_html";
  const std::string root = RealPath(served);
  struct stat status {};
  if (root.empty() || stat(root.c_str(), &status) != 0 ||
      !S_ISDIR(status.st_mode)) {
    return Fail("the folder to serve, " + served + ", is missing");
  }

  const std::string passwords =
      programFolder + "/" + std::string(kPasswordFileName);
  const bool withPasswords = Exists(passwords);
  if (withPasswords) {
    const int users = CountRealmUsers(passwords);
    if (users < 0) return Fail("cannot read the password file " + passwords);
    if (users == 0) {
      return Fail("the password file " + passwords +
                  " has no user of the realm \"" + kRealm +
                  "\"; add one with: Porthaven --passwd NAME");
    }
  }

  ServerSettings settings;
  settings.where = where;
  const std::string certificate =
      programFolder + "/" + std::string(kCertificateFileName);
  if (Exists(certificate)) {
    std::string reason = TlsUnavailableReason();
    if (reason.empty()) {
      settings.certificatePem = ReadWhole(certificate);
      reason = CheckCertificatePem(settings.certificatePem);
    }
    if (!reason.empty()) {
      return Fail("found " + certificate +
                  " but cannot serve HTTPS: " + reason +
                  ". Not serving plain HTTP in its place; remove the file "
                  "to serve plain HTTP");
    }
  }

  const std::string pidPath = programFolder + "/Porthaven.pid";
  const std::string servingPath = programFolder + "/" + kServingFileName;
  const std::string url =
      (settings.certificatePem.empty() ? "http://" : "https://") +
      Where(where) + "/";
  std::string replaced;
  if (const auto pid = RunningPorthaven(pidPath)) {
    const std::string serving = FirstLine(ReadWhole(servingPath));
    if (serving == url) {
      // Not a failure: what was asked for is already done.
      std::cerr << "Porthaven: already serving this folder at " << url
                << " (process " << *pid << "); leaving it to go on\n";
      return 0;
    }
    // One Porthaven per folder, serving what it was last asked to: oculix
    // starts it with its settings at every start, and a changed address,
    // port or certificate must take effect.
    if (!StopPorthaven(*pid, kReplaceBound)) {
      return Fail("the Porthaven of this folder (process " +
                  std::to_string(*pid) + ") serves " +
                  (serving.empty() ? std::string("another address") : serving) +
                  " and did not stop; stop it with: " + StopCommand(*pid) +
                  ", then start again");
    }
    replaced = " in place of process " + std::to_string(*pid) +
               (serving.empty() ? "" : " at " + serving);
  }
  const ProbeResult probe = ProbeListen(where);
  if (probe.outcome != ProbeOutcome::kFree) {
    return Fail(BusyMessage(where, probe));
  }

  const std::string secret = RandomBytes(32);
  if (secret.empty()) return Fail("the system gave no random bytes");
  LogFile log(programFolder + "/porthaven.log");
  RequestHandler handler(root, passwords, secret, MonotonicMilliseconds,
                         [&log](const std::string& line) { log.Write(line); });

  // Before any thread exists, so that only the main thread takes them.
  BlockStopSignals();
#if defined(SIGPIPE)  // Windows has no SIGPIPE
  signal(SIGPIPE, SIG_IGN);
#endif
  RaiseOpenFileLimit();
  std::string error;
  std::unique_ptr<Server> server = Server::Start(settings, &handler, &error);
  if (!server) {
    return Fail("cannot serve on " + Where(where) + ": " + error);
  }
  // The log first: whoever sees the pid file finds the start logged.
  log.Write("serves " + root + " at " + url +
            (withPasswords ? " with passwords" : " without passwords") +
            replaced);
  // What it serves before the pid file, so that a Porthaven started later
  // never sees this process with the address of an earlier one.
  if (!WriteWhole(servingPath, url + "\n") || !WritePidFile(pidPath)) {
    std::cerr << "Porthaven: cannot write " << pidPath << " and " << servingPath
              << "; serving anyway\n";
  }
  if (where.address == "0.0.0.0" && !withPasswords) {
    std::cerr << "Porthaven: serving every network of this computer without "
                 "a password: anyone who reaches port "
              << where.port
              << " sees the camera; set a password with: "
                 "Porthaven/Porthaven --passwd NAME\n";
  }
  // From here on nothing goes to whoever started us: a terminal, a pipe or
  // oculix would otherwise be held open for as long as we run.
  std::cout.flush();
  std::cerr.flush();
  ReleaseStandardStreams();

  const std::string signalName = WaitForStopSignal();
  // The port and the pid file go first, so that a new Porthaven can start
  // at once; then the open connections are closed, within a bound: with
  // many of them, or a busy machine, that takes longer than a service
  // manager or oculix should wait, and the system closes them as well.
  server->StopListening();
  // Unless a newer Porthaven has taken the folder over.
  if (!RunningPorthaven(pidPath)) std::remove(servingPath.c_str());
  RemovePidFile(pidPath);
  log.Write("stopped by " + signalName);
  auto closed = std::async(std::launch::async, [&server] { server.reset(); });
  if (closed.wait_for(kStopBound) == std::future_status::timeout) {
    std::_Exit(0);
  }
  return 0;
}

}  // namespace
}  // namespace porthaven

int main(int argc, char** argv) {
  using namespace porthaven;
  if (argc == 3 && std::string(argv[1]) == "--passwd") {
    const std::string folder = ProgramFolder();
    if (folder.empty()) return Fail("cannot find the program's folder");
    return RunPasswordCommand(folder + "/" + kPasswordFileName, argv[2]);
  }
  if (argc == 2 && std::string(argv[1]) == "--make-certificate") {
    const std::string folder = ProgramFolder();
    if (folder.empty()) return Fail("cannot find the program's folder");
    return MakeCertificate(folder + "/" + kCertificateFileName,
                           folder + "/" + kPublicCertificateFileName);
  }
  if (argc != 3) {
    std::cerr << kUsage;
    return kUsageError;
  }
  const ListenAddressCheck check = CheckListenAddress(argv[1], argv[2]);
  if (!check.value) return Fail(check.error, kUsageError);
  return Serve(*check.value);
}
