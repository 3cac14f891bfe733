// win32_platform_check: checks the promises of the Win32 platform that only
// a real Windows (or Wine) can show: arguments reach a started program
// unchanged, the program starts in its folder while ours stays, extra
// environment variables reach a command, the running command is seen, a
// replaced file is never seen half-written, the instance marker is seen
// without being claimed. (Stop requests are sent by the smoke suite, to
// echo_arguments --watch-stop.)
//
// Run in the build folder, beside echo_arguments.exe. Prints one line per
// failed check and ends with a non-zero exit code when any failed.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
  std::printf("win32 platform: %s\n",
              oculix::failures == 0 ? "all checks passed" : "checks failed");
  return oculix::failures == 0 ? 0 : 1;
}
