/*
 * Steers the fake modules through environment variables and reads back what they did from a log in
 * the test's folder. The constructor sets a neutral state, the Script methods change it, and
 * StartCore prepares and binds the monitor. The query methods then filter the module log or the
 * platform's event list. The environment belongs to the whole process, so the destructor clears
 * the scripts for the next test.
 */
#include "tests/support/core_fixture.h"

#include <algorithm>
#include <cstdlib>

namespace oculix::testing {

CoreFixture::CoreFixture() {
  moduleLog = folder.path() + "/module-calls.log";
  setenv("FAKE_MODULE_LOG", moduleLog.c_str(), 1);
  unsetenv("FAKE_SUMS");
  unsetenv("FAKE_SUMS_FILE");
  unsetenv("FAKE_SOURCE");
  unsetenv("FAKE_SOURCE_REASON");
  unsetenv("FAKE_PASSES");
  unsetenv("FAKE_INIT");
  unsetenv("FAKE_REFUSAL");
  UseModules("good");
}

CoreFixture::~CoreFixture() {
  unsetenv("FAKE_MODULE_LOG");
  unsetenv("FAKE_SUMS");
  unsetenv("FAKE_SOURCE");
  unsetenv("FAKE_SOURCE_REASON");
  unsetenv("FAKE_PASSES");
  unsetenv("FAKE_INIT");
  unsetenv("FAKE_REFUSAL");
}

// The folder is looked up at each load, so a change reaches only libraries loaded afterwards.
void CoreFixture::UseModules(const std::string& variant) {
  platform.libraryFolder = std::string(OCULIX_FAKES_DIR) + "/" + variant;
}

void CoreFixture::ScriptSums(const std::string& script) {
  setenv("FAKE_SUMS", script.c_str(), 1);
}

void CoreFixture::ScriptSource(const std::string& script,
                               const std::string& reason) {
  setenv("FAKE_SOURCE", script.c_str(), 1);
  setenv("FAKE_SOURCE_REASON", reason.c_str(), 1);
}

// Sets all three variables each time: a later call with `passes` alone puts the other two back to
// their defaults.
void CoreFixture::ScriptMotionResults(const std::string& passes,
                                      const std::string& init,
                                      const std::string& reason) {
  setenv("FAKE_PASSES", passes.c_str(), 1);
  setenv("FAKE_INIT", init.c_str(), 1);
  setenv("FAKE_REFUSAL", reason.c_str(), 1);
}

void CoreFixture::StartCore() {
  // Once per test: binding again would leave the first handles to the fake
  // modules open, and the modules' state (the camera's size) would then
  // carry over into the tests that follow in the same process.
  if (started_) return;
  // Set before the checks, so a failed start is not tried again. A failed ASSERT leaves only this
  // method, and the test itself runs on.
  started_ = true;
  ASSERT_TRUE(monitor.PrepareFrames());
  ASSERT_TRUE(monitor.BindModules());
}

std::vector<std::string> CoreFixture::ModuleCalls() const {
  return Lines(folder.Read("module-calls.log"));
}

std::vector<std::string> CoreFixture::ModuleCallsBesidesFrames() const {
  std::vector<std::string> calls;
  for (const auto& call : ModuleCalls()) {
    // The first two names must match whole; the others match as prefixes, so entries with text
    // after the name are dropped too.
    if (call == "FastSnap" || call == "GetVideoMemory" ||
        call.rfind("Motiscope_PassRawMem", 0) == 0 ||
        call.rfind("Motiscope_Movement_Detection", 0) == 0 ||
        call.rfind("Motiscope_Get_Difference_Sum", 0) == 0) {
      continue;
    }
    calls.push_back(call);
  }
  return calls;
}

std::vector<std::string> CoreFixture::EventsBesidesPauses() const {
  std::vector<std::string> events;
  for (const auto& event : platform.events) {
    if (event.rfind("pause ", 0) != 0) events.push_back(event);
  }
  return events;
}

// Compares whole lines: "pause 50" does not count "pause 500".
int CoreFixture::CountOf(const std::string& event) const {
  return static_cast<int>(
      std::count(platform.events.begin(), platform.events.end(), event));
}

}  // namespace oculix::testing
