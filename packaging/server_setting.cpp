// oculix-server-setting: the web server's address and port in a settings
// file, read by oculix's own reader, for oculix-add-camera.
//
//   oculix-server-setting FILE        prints the address and the port, one
//                                     a line, as oculix starts Porthaven
//   oculix-server-setting FILE PORT   prints FILE with the web server on
//                                     PORT (the address stays; a file
//                                     without one gets 127.0.0.1)
//
// A script that read the file by a pattern of its own would read some
// files otherwise than oculix does (a tab before the key, blanks around a
// value, quotes), and let two folders share a port.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "settings/monitor_settings.h"
#include "settings/settings_file.h"

namespace {

constexpr const char* kUsage = "usage: oculix-server-setting FILE [PORT]\n";
constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";
// Marks a record the settings left alone: no address holds a line feed.
constexpr const char* kUntouched = "\n";

// Applies `lines` as oculix does, without the console lines and warnings
// oculix prints meanwhile (this program's output is its answer).
oculix::MonitorSettings Applied(const oculix::SettingsLines& lines) {
  oculix::MonitorSettings settings;
  settings.serverAddress = kUntouched;
  std::fflush(stdout);
  std::fflush(stderr);
  const int out = dup(STDOUT_FILENO);
  const int err = dup(STDERR_FILENO);
  const int nothing = open("/dev/null", O_WRONLY);
  dup2(nothing, STDOUT_FILENO);
  dup2(nothing, STDERR_FILENO);
  oculix::ApplySettings(lines, settings);
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  close(out);
  close(err);
  close(nothing);
  return settings;
}

// A value as the settings file must hold it: in double quotes when it
// holds what would end it.
std::string Written(const std::string& value) {
  const bool plain = value.find_first_of(",()\" \t") == std::string::npos;
  return plain ? value : "\"" + value + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string file = argv[1];
  oculix::SettingsLines lines;
  if (const oculix::Status read = oculix::ReadSettingsFile(file, lines);
      !read) {
    std::fprintf(stderr, "oculix-server-setting: %s\n", read.reason().c_str());
    return 1;
  }
  const oculix::MonitorSettings all = Applied(lines);
  const bool given = all.serverAddress != kUntouched;
  if (argc == 2) {
    // The built-in values of oculix without a PORTHAVEN line.
    std::printf(
        "%s\n%s\n",
        given ? all.serverAddress.c_str() : oculix::kDefaultServerAddress,
        given ? all.serverPort.c_str() : oculix::kDefaultServerPort);
    return 0;
  }
  // Every line that sets the web server goes, and one line says it anew;
  // every other line stays as it is, those oculix does not read included.
  std::ifstream whole(file, std::ios::binary);
  std::string line;
  bool first = true;
  while (std::getline(whole, line)) {
    std::string judged = line;
    if (first && judged.starts_with(kByteOrderMark)) {
      judged.erase(0, std::string(kByteOrderMark).size());
    }
    first = false;
    if (!judged.empty() && judged.back() == '\r') judged.pop_back();
    if (Applied({judged}).serverAddress != kUntouched) continue;
    std::printf("%s\n", line.c_str());
  }
  std::printf("PORTHAVEN(%s,%s)\n",
              Written(given ? all.serverAddress : "127.0.0.1").c_str(),
              Written(argv[2]).c_str());
  return 0;
}
