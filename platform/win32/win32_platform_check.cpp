// win32_platform_check: checks the promises of the Win32 platform that only
// a real Windows (or Wine) can show: arguments reach a started program
// unchanged, the program starts in its folder while ours stays, extra
// environment variables reach a command, the running command is seen, a
// replaced file is never seen half-written, the instance marker is seen
// without being claimed, a started server is seen to serve, to end or to
// keep silent, a file of secrets is private only when its access list
// says so. (Stop requests are sent by the smoke suite, to echo_arguments
// --watch-stop.)
//
// Run in the build folder, beside echo_arguments.exe. Prints one line per
// failed check and ends with a non-zero exit code when any failed.
// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/private_file.h"
#include "platform/win32/win32_platform.h"

namespace oculix {
namespace {

int failures = 0;

void Fail(const std::string& what) {
  std::printf("FAIL: %s\n", what.c_str());
  ++failures;
}

std::string CurrentFolder() {
  char folder[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, folder);
  return folder;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// Waits up to 30 s for the file `path` and returns its content; empty when
// it never came. A file just renamed into place can be seen a moment before
// it can be opened (the renaming handle, opened for deletion, is still
// held), so an empty read is tried again; every file awaited has content.
std::string AwaitFile(const std::string& path) {
  for (int i = 0; i < 1500; ++i) {
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      std::string content = ReadFile(path);
      if (!content.empty()) return content;
    }
    Sleep(20);
  }
  return {};
}

std::string Shown(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "[" + line + "]";
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

void ArgumentsReachTheProgramUnchanged(Platform& platform) {
  const std::vector<std::vector<std::string>> cases = {
      {"127.0.0.1", "8080"},
      {"two words"},
      {""},
      {"", "after an empty one", ""},
      {"say \"hi\""},
      {"\"", "\"\"", "\\\""},
      {"C:\\folder with blanks\\"},
      {"ends in two\\\\"},
      {"\\\\server\\share\\file"},
      {"a\\\\\\\"b c"},
      {"tab\there"},
      {"%PATH%", "^&|<>"},
  };
  const std::string ours = CurrentFolder();
  int number = 0;
  for (const auto& arguments : cases) {
    // A fresh folder for each case: no record of an earlier case is in the
    // way.
    const std::string folder = "server folder " + std::to_string(++number);
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string record = folder + "\\arguments.txt";
    const Status started =
        platform.StartProgram("echo_arguments.exe", arguments, folder);
    if (!started) {
      Fail("StartProgram " + Shown(arguments) + ": " + started.reason());
      continue;
    }
    std::vector<std::string> got = Lines(AwaitFile(record));
    if (got.empty()) {
      const bool begun = GetFileAttributesA((record + ".tmp").c_str()) !=
                         INVALID_FILE_ATTRIBUTES;
      Fail("the program started with " + Shown(arguments) + " wrote nothing" +
           (begun ? " (it began)" : ""));
      continue;
    }
    const std::string ranIn = got.back();
    got.pop_back();
    if (got != arguments) {
      Fail("arguments " + Shown(arguments) + " arrived as " + Shown(got));
    }
    if (ranIn != ours + "\\" + folder) {
      Fail("the program ran in " + ranIn + ", not in its folder");
    }
    if (CurrentFolder() != ours) Fail("our folder became " + CurrentFolder());
  }
  const Status missing = platform.StartProgram("no such program.exe", {}, "");
  if (missing || missing.reason().empty()) {
    Fail("a missing program was reported as started");
  }
  const Status noFolder =
      platform.StartProgram("echo_arguments.exe", {}, "no such folder");
  if (noFolder) Fail("a missing working folder was reported as started");
}

void CommandsGetTheirEnvironmentAndAreWatched(Platform& platform) {
  SetEnvironmentVariableA("OCULIX_CHECK", "ours");
  DeleteFileA("arguments.txt");
  // Names are matched without regard to case, as Windows does.
  const Status run =
      platform.RunCommandLine("echo_arguments.exe --environment OCULIX_CHECK",
                              {{"oculix_check", "two words = one value"}});
  if (!run) {
    Fail("RunCommandLine: " + run.reason());
  } else if (const std::string value = AwaitFile("arguments.txt");
             value != "two words = one value\n") {
    Fail("the command saw OCULIX_CHECK as '" + value + "'");
  }
  char ourValue[64] = {};
  GetEnvironmentVariableA("OCULIX_CHECK", ourValue, sizeof ourValue);
  if (std::string(ourValue) != "ours") Fail("our own environment changed");

  const Status slow =
      platform.RunCommandLine("echo_arguments.exe --sleep 1500", {});
  if (!slow) {
    Fail("RunCommandLine --sleep: " + slow.reason());
    return;
  }
  if (!platform.CommandLineRunning()) Fail("a sleeping command is not seen");
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    ended = !platform.CommandLineRunning();
    Sleep(20);
  }
  if (!ended) Fail("a command that ended is still seen as running");
  const Status missing = platform.RunCommandLine("no-such-command.exe", {});
  if (missing) Fail("a missing command was reported as started");
}

void ReplacedFilesAreNeverSeenHalfWritten(Platform& platform) {
  const std::string small(200000, 'a');
  const std::string large(300000, 'b');
  {
    std::ofstream("small.bin", std::ios::binary) << small;
    std::ofstream("large.bin", std::ios::binary) << large;
    std::ofstream("target.bin", std::ios::binary) << small;
  }
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      const std::string seen = ReadFile("target.bin");
      if (seen.empty()) continue;  // between our open attempts
      ++reads;
      if (seen != small && seen != large) ++torn;
    }
  });
  int replaced = 0;
  std::string last = small;
  for (int i = 0; i < 200; ++i) {
    const bool odd = i % 2 != 0;
    const Status copied =
        platform.CopyFileOver(odd ? "small.bin" : "large.bin", "target.bin");
    if (copied) {
      ++replaced;
      last = odd ? small : large;
    }
  }
  done = true;
  reader.join();
  if (torn != 0) Fail(std::to_string(torn) + " reads saw a half-copied file");
  if (replaced == 0) Fail("no copy replaced the target");
  if (ReadFile("target.bin") != last) Fail("the last copy is not in place");
  if (GetFileAttributesA("target.bin.tmp") != INVALID_FILE_ATTRIBUTES) {
    Fail("the temporary file was left behind");
  }
  std::printf("   copies: %d of 200 replaced the target while %d reads ran\n",
              replaced, reads.load());

  const Status missing = platform.CopyFileOver("no-such.bin", "target.bin");
  if (missing || missing.reason().find("no-such.bin") == std::string::npos) {
    Fail("a missing source was not reported by name: " + missing.reason());
  }
  if (ReadFile("target.bin") != last) Fail("a failed copy touched the target");
}

void TheInstanceMarkerIsSeenWithoutBeingClaimed(Platform& platform) {
  const std::string name =
      "oculix-check-" + std::to_string(GetCurrentProcessId());
  if (platform.InstanceRunning(name)) Fail("an unclaimed marker is seen");
  if (platform.InstanceRunning(name)) Fail("looking claimed the marker");
  if (platform.ClaimSingleInstance(name) != InstanceClaim::kOnlyInstance) {
    Fail("the marker could not be claimed");
  }
  if (!platform.InstanceRunning(name)) Fail("a claimed marker is not seen");

  // The marker belongs to the working folder: another folder has none, and
  // the same folder reached another way (other case, a detour) has ours.
  CreateDirectoryA("other-folder", nullptr);
  if (!SetCurrentDirectoryA("other-folder")) Fail("cannot enter other-folder");
  if (platform.InstanceRunning(name)) Fail("another folder sees the marker");
  if (!SetCurrentDirectoryA("..\\OTHER-FOLDER\\..")) {
    Fail("cannot come back to the first folder");
  }
  if (!platform.InstanceRunning(name)) {
    Fail("the folder reached another way does not see its marker");
  }
  if (platform.ClaimSingleInstance(name) != InstanceClaim::kAlreadyRunning) {
    Fail("a second claim in the same folder was not refused");
  }
  RemoveDirectoryA("other-folder");
}

// A server is seen to serve once it let go of its standard error and named
// itself in its pid file, to end with its code and words, or to do neither
// within the bound.
void ServerStartsAreWatched(Platform& platform) {
  using Kind = ServerStart::Kind;
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    uint32_t boundMs;
    Kind kind;
    int exitCode;
    std::string said;
  };
  // The bound of a server that answers is far beyond its start. Its lines
  // are compared without the "\r" its C runtime may put before "\n".
  const std::vector<Case> cases = {
      {"serving",
       {"--serve", "server.pid"},
       30000,
       Kind::kServing,
       0,
       "Server: warming up\n"},
      {"refusing",
       {"--refuse", "2"},
       30000,
       Kind::kEnded,
       2,
       "Server: first line\nServer: the port is taken\n"},
      {"ending well",
       {"--refuse", "0"},
       30000,
       Kind::kEnded,
       0,
       "Server: first line\nServer: the port is taken\n"},
      // Its pid file alone is not enough: it still holds standard error.
      {"holding",
       {"--hold", "server.pid"},
       1000,
       Kind::kNoAnswer,
       0,
       "Server: warming up\n"},
  };
  CreateDirectoryA("server", nullptr);
  for (const Case& c : cases) {
    DeleteFileA("server\\server.pid");
    ServerStart outcome;
    const Status started =
        platform.StartServer("echo_arguments.exe", c.arguments, "server",
                             "server\\server.pid", c.boundMs, outcome);
    const std::string name = std::string("StartServer (") + c.name + "): ";
    if (!started) {
      Fail(name + started.reason());
      continue;
    }
    if (outcome.kind != c.kind) {
      Fail(name + "kind " + std::to_string(static_cast<int>(outcome.kind)) +
           ", not " + std::to_string(static_cast<int>(c.kind)));
    }
    if (outcome.exitCode != c.exitCode) {
      Fail(name + "exit code " + std::to_string(outcome.exitCode));
    }
    std::string said = outcome.said;
    std::erase(said, '\r');
    if (said != c.said) Fail(name + "said '" + outcome.said + "'");
    // A server that still runs is ended here.
    const DWORD id =
        std::strtoul(ReadFile("server\\server.pid").c_str(), nullptr, 10);
    if (HANDLE server =
            id != 0 ? OpenProcess(PROCESS_TERMINATE, FALSE, id) : nullptr) {
      TerminateProcess(server, 0);
      CloseHandle(server);
    }
  }
  ServerStart outcome;
  if (platform.StartServer("no such server.exe", {}, "server", "server.pid",
                           1000, outcome)) {
    Fail("StartServer: a missing program was reported as started");
  }
}

// Sets the access list of `path` to full access for its owner and read
// access for everyone, none inherited. (A private file is shown by the
// MQTT scenario of the smoke suite, whose mqtt.secret is made private as a
// user would.)
bool LetEveryoneRead(const std::string& path) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return false;
  }
  char userBuffer[256] = {};
  DWORD size = 0;
  const bool gotUser = GetTokenInformation(token, TokenUser, userBuffer,
                                           sizeof userBuffer, &size) != FALSE;
  CloseHandle(token);
  if (!gotUser) return false;
  PSID user = reinterpret_cast<TOKEN_USER*>(userBuffer)->User.Sid;
  char everyoneBuffer[SECURITY_MAX_SID_SIZE] = {};
  DWORD everyoneSize = sizeof everyoneBuffer;
  PSID everyone = everyoneBuffer;
  CreateWellKnownSid(WinWorldSid, nullptr, everyone, &everyoneSize);
  EXPLICIT_ACCESSA entries[2] = {};
  entries[0].grfAccessPermissions = GENERIC_ALL;
  entries[0].grfAccessMode = SET_ACCESS;
  entries[0].Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entries[0].Trustee.ptstrName = static_cast<LPSTR>(user);
  entries[1] = entries[0];
  entries[1].grfAccessPermissions = GENERIC_READ;
  entries[1].Trustee.ptstrName = static_cast<LPSTR>(everyone);
  PACL list = nullptr;
  if (SetEntriesInAclA(2, entries, nullptr, &list) != ERROR_SUCCESS) {
    return false;
  }
  const DWORD set = SetNamedSecurityInfoA(
      const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
      nullptr, list, nullptr);
  LocalFree(list);
  return set == ERROR_SUCCESS;
}

void SecretFilesAreJudgedByTheirAccessList() {
  const std::string path = "secret.txt";
  std::ofstream(path) << "camera:secret\n";
  if (!LetEveryoneRead(path)) {
    Fail("cannot let everyone read " + path);
  } else if (const Status open = CheckPrivateFile(path);
             open || open.reason().find("Everyone") == std::string::npos) {
    Fail("a file everyone may read passed as private: " + open.reason());
  }
  if (CheckPrivateFile("no such secret.txt")) {
    Fail("a missing file passed as private");
  }
}

void MissingLibrariesAreReportedByName(Platform& platform) {
  std::string reason;
  if (platform.LoadSharedLibrary("no-such-module.dll", reason) != nullptr) {
    Fail("a missing library was loaded");
  }
  if (reason.find("no-such-module.dll") == std::string::npos ||
      reason.size() <= std::string("no-such-module.dll: ").size()) {
    Fail("a missing library's reason is '" + reason + "'");
  }
}

}  // namespace
}  // namespace oculix

int main() {
  oculix::Platform& platform = oculix::NativePlatform();
  oculix::ArgumentsReachTheProgramUnchanged(platform);
  oculix::CommandsGetTheirEnvironmentAndAreWatched(platform);
  oculix::ReplacedFilesAreNeverSeenHalfWritten(platform);
  oculix::TheInstanceMarkerIsSeenWithoutBeingClaimed(platform);
  oculix::MissingLibrariesAreReportedByName(platform);
  oculix::ServerStartsAreWatched(platform);
  oculix::SecretFilesAreJudgedByTheirAccessList();
  std::printf("win32 platform: %s\n",
              oculix::failures == 0 ? "all checks passed" : "checks failed");
  return oculix::failures == 0 ? 0 : 1;
}
