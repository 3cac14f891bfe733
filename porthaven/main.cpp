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
#include "porthaven/live_stream.h"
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

// The program's folder and what lies beside it, found by the checks below
// in turn.
struct Setup {
  std::string folder;
  std::string root;       // the real path of the folder to serve
  std::string passwords;  // the password file's path
  bool withPasswords = false;
  std::string certificatePem;  // empty: plain HTTP

  std::string PidPath() const { return folder + "/Porthaven.pid"; }
  std::string ServingPath() const { return folder + "/" + kServingFileName; }
  std::string Url(const ListenAddress& where) const {
    return (certificatePem.empty() ? "http://" : "https://") + Where(where) +
           "/";
  }
};

// What a check found wrong; empty when all is well.
using Problem = std::string;

Problem FindServedFolder(Setup& setup) {
  setup.folder = ProgramFolder();
  if (setup.folder.empty()) return "cannot find the program's folder";
  const std::string served = setup.folder + "/public_html";
  setup.root = RealPath(served);
  struct stat status {};
  if (setup.root.empty() || stat(setup.root.c_str(), &status) != 0 ||
      !S_ISDIR(status.st_mode)) {
    return "the folder to serve, " + served + ", is missing";
  }
  return {};
}

Problem CheckPasswords(Setup& setup) {
  setup.passwords = setup.folder + "/" + std::string(kPasswordFileName);
  setup.withPasswords = Exists(setup.passwords);
  if (!setup.withPasswords) return {};
  const int users = CountRealmUsers(setup.passwords);
  if (users < 0) return "cannot read the password file " + setup.passwords;
  if (users == 0) {
    return "the password file " + setup.passwords +
           " has no user of the realm \"" + kRealm +
           "\"; add one with: Porthaven --passwd NAME";
  }
  return {};
}

Problem ReadCertificate(Setup& setup) {
  const std::string certificate =
      setup.folder + "/" + std::string(kCertificateFileName);
  if (!Exists(certificate)) return {};
  std::string reason = TlsUnavailableReason();
  if (reason.empty()) {
    setup.certificatePem = ReadWhole(certificate);
    reason = CheckCertificatePem(setup.certificatePem);
  }
  if (reason.empty()) return {};
  return "found " + certificate + " but cannot serve HTTPS: " + reason +
         ". Not serving plain HTTP in its place; remove the file to serve "
         "plain HTTP";
}

// One Porthaven per folder, serving what it was last asked to: oculix
// starts it with its settings at every start, and a changed address, port
// or certificate must take effect. Nothing when this one may go on (with
// what it replaced in `replaced`); otherwise the exit code, after saying
// why (0 when the running one already serves `url`).
std::optional<int> TakeOverFolder(const Setup& setup, const std::string& url,
                                  std::string& replaced) {
  const auto pid = RunningPorthaven(setup.PidPath());
  if (!pid) return std::nullopt;
  const std::string serving = FirstLine(ReadWhole(setup.ServingPath()));
  if (serving == url) {
    // Not a failure: what was asked for is already done.
    std::cerr << "Porthaven: already serving this folder at " << url
              << " (process " << *pid << "); leaving it to go on\n";
    return 0;
  }
  if (!StopPorthaven(*pid, kReplaceBound)) {
    return Fail("the Porthaven of this folder (process " +
                std::to_string(*pid) + ") serves " +
                (serving.empty() ? std::string("another address") : serving) +
                " and did not stop; stop it with: " + StopCommand(*pid) +
                ", then start again");
  }
  replaced = " in place of process " + std::to_string(*pid) +
             (serving.empty() ? "" : " at " + serving);
  return std::nullopt;
}

// Before any thread exists, so that only the main thread takes the stop
// signals.
void PrepareProcess() {
  BlockStopSignals();
#if defined(SIGPIPE)  // Windows has no SIGPIPE
  signal(SIGPIPE, SIG_IGN);
#endif
  RaiseOpenFileLimit();
}

// Once serving: the log's first line, what it serves and the pid file, a
// warning when anyone can look; then lets go of the standard streams.
void AnnounceServing(const ListenAddress& where, const Setup& setup,
                     const std::string& replaced, LogFile& log) {
  const std::string url = setup.Url(where);
  // The log first: whoever sees the pid file finds the start logged.
  log.Write("serves " + setup.root + " at " + url +
            (setup.withPasswords ? " with passwords" : " without passwords") +
            replaced);
  // What it serves before the pid file, so that a Porthaven started later
  // never sees this process with the address of an earlier one.
  if (!WriteWhole(setup.ServingPath(), url + "\n") ||
      !WritePidFile(setup.PidPath())) {
    std::cerr << "Porthaven: cannot write " << setup.PidPath() << " and "
              << setup.ServingPath() << "; serving anyway\n";
  }
  if (where.address == "0.0.0.0" && !setup.withPasswords) {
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
}

// Waits for a stop signal, then stops. The port and the pid file go first,
// so that a new Porthaven can start at once; then the open connections are
// closed, within a bound: with many of them, or a busy machine, that takes
// longer than a service manager or oculix should wait, and the system
// closes them as well.
int ServeUntilStopped(std::unique_ptr<Server>& server, const Setup& setup,
                      LogFile& log) {
  const std::string signalName = WaitForStopSignal();
  server->StopListening();
  // Unless a newer Porthaven has taken the folder over.
  if (!RunningPorthaven(setup.PidPath())) {
    std::remove(setup.ServingPath().c_str());
  }
  RemovePidFile(setup.PidPath());
  log.Write("stopped by " + signalName);
  auto closed = std::async(std::launch::async, [&server] { server.reset(); });
  if (closed.wait_for(kStopBound) == std::future_status::timeout) {
    std::_Exit(0);
  }
  return 0;
}

int Serve(const ListenAddress& where) {
  Setup setup;
  for (Problem (*check)(Setup&) :
       {FindServedFolder, CheckPasswords, ReadCertificate}) {
    const Problem problem = check(setup);
    if (!problem.empty()) return Fail(problem);
  }
  std::string replaced;
  if (const auto ended = TakeOverFolder(setup, setup.Url(where), replaced)) {
    return *ended;
  }
  const ProbeResult probe = ProbeListen(where);
  if (probe.outcome != ProbeOutcome::kFree) {
    return Fail(BusyMessage(where, probe));
  }

  const std::string secret = RandomBytes(32);
  if (secret.empty()) return Fail("the system gave no random bytes");
  LogFile log(setup.folder + "/porthaven.log");
  RequestHandler handler(setup.root, setup.passwords, secret,
                         MonotonicMilliseconds,
                         [&log](const std::string& line) { log.Write(line); });
  PrepareProcess();
  // The live view's frames, shared by oculix beside the page folder.
  std::string liveError;
  std::unique_ptr<LiveFeed> live =
      LiveFeed::Open(setup.folder + "/" + oculix::live::kSlotFileName,
                     MonotonicMilliseconds, WakeLiveViewer, &liveError);
  if (live) {
    handler.ServeLive(live.get());
  } else {
    log.Write("no live view: " + liveError);
  }
  ServerSettings settings;
  settings.where = where;
  settings.certificatePem = setup.certificatePem;
  std::string error;
  std::unique_ptr<Server> server = Server::Start(settings, &handler, &error);
  if (!server) {
    return Fail("cannot serve on " + Where(where) + ": " + error);
  }
  AnnounceServing(where, setup, replaced, log);
  return ServeUntilStopped(server, setup, log);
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
