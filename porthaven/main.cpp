// Porthaven: serves the folder public_html beside this program, read-only,
// until SIGTERM or SIGINT.
#include <signal.h>
#include <sys/stat.h>

#include <iostream>
#include <memory>
#include <string>

#include "porthaven/listen_address.h"
#include "porthaven/listen_probe.h"
#include "porthaven/password_file.h"
#include "porthaven/process.h"
#include "porthaven/server.h"
#include "porthaven/tls_support.h"

namespace porthaven {
namespace {

constexpr int kUsageError = 2;
constexpr int kCannotServe = 1;

constexpr const char* kUsage =
    "Usage: Porthaven ADDRESS PORT\n"
    "       Porthaven --passwd USER\n"
    "Serves the folder public_html beside the program at ADDRESS:PORT, for\n"
    "example \"Porthaven 127.0.0.1 8080\" (this computer only) or\n"
    "\"Porthaven 0.0.0.0 8080\" (every network). With a file .htpasswd\n"
    "beside the program every request needs a password; --passwd adds a\n"
    "user to it. With a file porthaven.pem (key and certificate) beside the\n"
    "program it serves HTTPS.\n";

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

std::string BusyMessage(const ListenAddress& where, const ProbeResult& probe,
                        const std::string& pidPath) {
  const std::string what = "cannot listen on " + Where(where) + ": ";
  switch (probe.outcome) {
    case ProbeOutcome::kInUse:
      if (const auto pid = RunningPorthaven(pidPath)) {
        return what + "Porthaven (process " + std::to_string(*pid) +
               ") is already serving this folder there and goes on doing "
               "so; stop it first (kill " +
               std::to_string(*pid) + ") to start a new one";
      }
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

int Serve(const ListenAddress& where) {
  const std::string programFolder = ProgramFolder();
  if (programFolder.empty()) return Fail("cannot find the program's folder");
  const std::string served = programFolder + "/public_html";
  ServerSettings settings;
  settings.where = where;
  settings.folder.root = RealPath(served);
  struct stat status {};
  if (settings.folder.root.empty() ||
      stat(settings.folder.root.c_str(), &status) != 0 ||
      !S_ISDIR(status.st_mode)) {
    return Fail("the folder to serve, " + served + ", is missing");
  }

  const std::string passwords =
      programFolder + "/" + std::string(kPasswordFileName);
  if (Exists(passwords)) {
    const int users = CountRealmUsers(passwords);
    if (users < 0) return Fail("cannot read the password file " + passwords);
    if (users == 0) {
      return Fail("the password file " + passwords +
                  " has no user of the realm \"" + kRealm +
                  "\"; add one with: Porthaven --passwd NAME");
    }
    settings.folder.passwordFile = passwords;
  }

  const std::string certificate = programFolder + "/porthaven.pem";
  if (Exists(certificate)) {
    const std::string reason = TlsUnavailableReason();
    if (!reason.empty()) {
      return Fail("found " + certificate +
                  " but cannot serve HTTPS: " + reason +
                  ". Not serving plain HTTP in its place; remove the file "
                  "to serve plain HTTP");
    }
    settings.certificate = certificate;
  }

  const std::string pidPath = programFolder + "/Porthaven.pid";
  const ProbeResult probe = ProbeListen(where);
  if (probe.outcome != ProbeOutcome::kFree) {
    return Fail(BusyMessage(where, probe, pidPath));
  }

  // Before any thread exists, so that only the main thread takes them.
  BlockStopSignals();
  signal(SIGPIPE, SIG_IGN);
  std::string error;
  std::unique_ptr<Server> server = Server::Start(settings, &error);
  if (!server) {
    return Fail("cannot serve on " + Where(where) + ": " + error);
  }
  if (!WritePidFile(pidPath)) {
    std::cerr << "Porthaven: cannot write " << pidPath << "; serving anyway\n";
  }
  std::cout << "Porthaven serves " << settings.folder.root << " at "
            << (settings.certificate.empty() ? "http://" : "https://")
            << Where(where) << "/"
            << (settings.folder.passwordFile.empty() ? "" : " with passwords")
            << std::endl;

  const std::string signalName = WaitForStopSignal();
  server.reset();
  RemovePidFile(pidPath);
  std::cout << "Porthaven stopped by " << signalName << std::endl;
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
  if (argc != 3) {
    std::cerr << kUsage;
    return kUsageError;
  }
  const ListenAddressCheck check = CheckListenAddress(argv[1], argv[2]);
  if (!check.value) return Fail(check.error, kUsageError);
  return Serve(*check.value);
}
