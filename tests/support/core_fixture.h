// CoreFixture: a test of the oculix core: a Monitor on the fake platform, a
// fresh working folder and the fake modules of the test build.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/monitor.h"
#include "tests/support/fake_platform.h"
#include "tests/support/test_folder.h"

namespace oculix::testing {

class CoreFixture : public ::testing::Test {
 protected:
  CoreFixture();
  ~CoreFixture() override;

  // Points the loader at the fake module folder `variant` ("good",
  // "no_SnapShot", ...; see tests/fakes).
  void UseModules(const std::string& variant);
  // The fake motion module's difference sums: "value" or "value*count",
  // comma-separated; the last entry repeats.
  void ScriptSums(const std::string& script);
  // Whether the fake camera's frames are real pictures: "1" or "0" (its
  // grey stand-in, for `reason`), each optionally "*count", one per
  // FastSnap, comma-separated; the last entry repeats.
  void ScriptSource(const std::string& script,
                    const std::string& reason = "no picture (test)");
  // What the fake motion module answers: Motiscope_PassRawMem's results
  // ("1" or "0", each optionally "*count", comma-separated, the last
  // repeating), InitMotiscope's in the same form, and the reason it gives
  // for a refusal.
  void ScriptMotionResults(const std::string& passes,
                           const std::string& init = "1",
                           const std::string& reason = "refused (test)");
  // What start-up does before calibration, from the frame buffer to the
  // bound and initialised modules; once per test, however often called.
  void StartCore();
  // Module calls so far, in order, one per entry ("InitCamera", ...).
  std::vector<std::string> ModuleCalls() const;
  // Module calls without the per-frame ones.
  std::vector<std::string> ModuleCallsBesidesFrames() const;
  // Platform events without the pauses.
  std::vector<std::string> EventsBesidesPauses() const;
  // How often `event` happened on the platform.
  int CountOf(const std::string& event) const;

  MonitorSettings& settings() { return monitor.settings(); }

  // Declared in this order so that the monitor goes first and the platform
  // last.
  FakePlatform platform;
  TestFolder folder;
  std::string moduleLog;
  Monitor monitor{platform};

 private:
  bool started_ = false;
};

}  // namespace oculix::testing
