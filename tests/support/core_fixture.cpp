#include "tests/support/core_fixture.h"

#include <cstdlib>

#include "modules/modules.h"
#include "monitor/monitor_state.h"
#include "monitor/startup.h"
#include "publish/snapshot.h"
#include "settings/monitor_settings.h"

namespace oculix::testing {

CoreFixture::CoreFixture() {
  ResetMonitorSettings();
  ResetMonitorState();
  moduleLog = folder.path() + "/module-calls.log";
  setenv("FAKE_MODULE_LOG", moduleLog.c_str(), 1);
  unsetenv("FAKE_SUMS");
  unsetenv("FAKE_SUMS_FILE");
  UseModules("good");
}

CoreFixture::~CoreFixture() {
  ReleaseModules();
  FreeJpegImage();
  delete[] monitorState.frameBuffer;
  ResetMonitorState();
  ResetMonitorSettings();
  unsetenv("FAKE_MODULE_LOG");
  unsetenv("FAKE_SUMS");
}

void CoreFixture::UseModules(const std::string& variant) {
  platform.libraryFolder = std::string(OCULIX_FAKES_DIR) + "/" + variant;
}

void CoreFixture::ScriptSums(const std::string& script) {
  setenv("FAKE_SUMS", script.c_str(), 1);
}

void CoreFixture::StartCore() {
  monitorState.frameBuffer = AllocateFrameBuffer(monitorSettings.captureWidth,
                                                 monitorSettings.captureHeight);
  monitorSettings.movementThreshold = AbsoluteThreshold(
      monitorSettings.captureWidth, monitorSettings.captureHeight,
      monitorSettings.movementThreshold);
  ASSERT_TRUE(LoadModules());
  motionModule.InitMotiscope(
      static_cast<int32_t>(monitorSettings.captureWidth),
      static_cast<int32_t>(monitorSettings.captureHeight));
}

std::vector<std::string> CoreFixture::ModuleCalls() const {
  return Lines(folder.Read("module-calls.log"));
}

std::vector<std::string> CoreFixture::ModuleCallsBesidesFrames() const {
  std::vector<std::string> calls;
  for (const auto& call : ModuleCalls()) {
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

}  // namespace oculix::testing
