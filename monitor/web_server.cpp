// The web server's start, and what the operator hears when it does not
// serve.
#include <cstdio>
#include <string>

#include "monitor/monitor.h"
#include "platform/platform_names.h"

namespace oculix {

namespace {

// The reason a server gave for not serving: its last line, without its
// name.
std::string ServerReason(const ServerStart& outcome) {
  std::string said = outcome.said;
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) {
    said.pop_back();
  }
  std::string last = said.substr(said.rfind('\n') + 1);
  const std::string name = "Porthaven: ";
  if (last.starts_with(name)) last.erase(0, name.size());
  if (!last.empty()) return last;
  if (outcome.kind == ServerStart::Kind::kNoAnswer) {
    return "it has not started serving within " +
           std::to_string(kServerStartBoundMs / 1000) +
           " s; see Porthaven/porthaven.log";
  }
  return "it ended with code " + std::to_string(outcome.exitCode) +
         " without saying why";
}

}  // namespace

void Monitor::StartWebServer() {
  ServerStart outcome;
  const Status started = platform_.StartServer(
      names::kServerProgram, {settings_.serverAddress, settings_.serverPort},
      names::kServerFolder, names::kServerPidPath, kServerStartBoundMs,
      outcome);
  report_.Outcome(
      "server", started,
      std::string("cannot start the web server ") + names::kServerProgram,
      "the page is not served; reinstall oculix into this folder");
  if (!started) return;
  // It ends at once with 0 when the Porthaven of this folder serves that
  // address and port already.
  const bool serving =
      outcome.kind == ServerStart::Kind::kServing ||
      outcome.kind == ServerStart::Kind::kUntold ||
      (outcome.kind == ServerStart::Kind::kEnded && outcome.exitCode == 0);
  std::fflush(stdout);
  if (serving) {
    // Its own warnings (no password on every network) are the operator's.
    std::fputs(outcome.said.c_str(), stderr);
    return;
  }
  // Another program may hold the port: its viewers would see that
  // program's page and believe it ours.
  report_.Once(
      "server",
      "the web server does not serve PORTHAVEN(" + settings_.serverAddress +
          "," + settings_.serverPort +
          ") of oculix.ini, so nobody sees the page: " + ServerReason(outcome));
}

}  // namespace oculix
