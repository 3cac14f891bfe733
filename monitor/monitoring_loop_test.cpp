#include "monitor/monitoring_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "modules/modules.h"
#include "monitor/monitor_state.h"
#include "publish/snapshot.h"
#include "settings/monitor_settings.h"
#include "tests/support/core_fixture.h"

namespace oculix {
namespace {

using testing::ConsoleCapture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kAlarmSound = "sound Sounds/alarm.wav 0x20008";

class MonitoringLoopTest : public testing::CoreFixture {
 protected:
  // Runs the loop for `cycles` cycles (a cycle is one 50 ms pause), then
  // drops the close file so that the loop ends in that cycle.
  void RunCycles(int cycles) {
    StartCore();
    platform.onPause = [this, cycles, seen = 0](testing::FakePlatform&,
                                                uint32_t ms) mutable {
      if (ms != 50) return;
      platform.clock += extraMsPerCycle;
      ++seen;
      if (onCycle) onCycle(seen);
      if (seen == cycles) folder.Write("closeoculixfile", "");
    };
    platform.events.clear();
    platform.eventTicks.clear();
    ConsoleCapture capture;
    RunMonitoringLoop();
    console = capture.Finish();
  }

  // Ticks at which `event` happened.
  std::vector<uint32_t> TicksOf(const std::string& event) const {
    std::vector<uint32_t> ticks;
    for (size_t i = 0; i < platform.events.size(); ++i) {
      if (platform.events[i] == event) ticks.push_back(platform.eventTicks[i]);
    }
    return ticks;
  }

  int Count(const std::string& event) const {
    return static_cast<int>(TicksOf(event).size());
  }

  std::function<void(int cycle)> onCycle;
  // Virtual time a cycle takes beyond its 50 ms pause (a slow camera), so
  // that two minutes pass in a few cycles.
  uint32_t extraMsPerCycle = 0;
  std::string console;
};

TEST_F(MonitoringLoopTest, FirstMovementAnswersAtOnceWhateverTheUptime) {
  ScriptSums("100000,0");
  platform.clock = 5;  // just booted: hold-off "none" must not mean "closed"
  RunCycles(2);
  const auto events = EventsBesidesPauses();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), kAlarmSound);
  EXPECT_EQ(Count(kAlarmSound), 1);
}

TEST_F(MonitoringLoopTest, SumEqualToTheThresholdTriggersNothing) {
  ScriptSums("9216");
  RunCycles(20);
  EXPECT_EQ(Count(kAlarmSound), 0);
}

TEST_F(MonitoringLoopTest, LockDownHoldsOffFor120000Ms) {
  monitorSettings.lockWorkstation = true;
  ScriptSums("100000");   // movement in every cycle
  extraMsPerCycle = 950;  // a cycle is one second
  RunCycles(250);
  const auto locks = TicksOf("lock");
  ASSERT_EQ(locks.size(), 3u);
  EXPECT_GT(locks[1] - locks[0], kAlarmHoldOffMs);
  EXPECT_LE(locks[1] - locks[0], kAlarmHoldOffMs + 1000);
  EXPECT_EQ(Count(kAlarmSound), 3);
  EXPECT_THAT(console, HasSubstr("Locked Down Workstation!\n"));
}

TEST_F(MonitoringLoopTest, HoldOffStaysRightAcrossTheTickWrap) {
  monitorSettings.lockWorkstation = true;
  ScriptSums("100000");
  platform.clock = 0xFFFFFFFFu - 60000u;  // wraps half-way through the hold-off
  extraMsPerCycle = 950;
  RunCycles(125);
  const auto locks = TicksOf("lock");
  ASSERT_EQ(locks.size(), 2u);
  EXPECT_GT(static_cast<uint32_t>(locks[1] - locks[0]), kAlarmHoldOffMs);
  EXPECT_LE(static_cast<uint32_t>(locks[1] - locks[0]), kAlarmHoldOffMs + 1000);
}

TEST_F(MonitoringLoopTest, WithoutLockingEveryMovingCycleRunsTheCommand) {
  monitorSettings.onLockCommand = "touch alarm-ran";
  ScriptSums("100000*3,0");
  RunCycles(6);
  EXPECT_THAT(
      platform.commands,
      ElementsAre("touch alarm-ran", "touch alarm-ran", "touch alarm-ran"));
  EXPECT_EQ(platform.locks, 0);
  EXPECT_EQ(monitorState.lastAlarmTick, 0u);  // no lock-down, no hold-off
}

TEST_F(MonitoringLoopTest, CommandNeedsFourCharacters) {
  struct Case {
    const char* command;
    bool runs;
  };
  const Case cases[] = {{"", false}, {"abc", false}, {"abcd", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    monitorSettings.onLockCommand = c.command;
    platform.commands.clear();
    ConsoleCapture capture;
    RespondToAlarm();
    const std::string out = capture.Finish();
    EXPECT_EQ(platform.commands.size(), c.runs ? 1u : 0u);
    EXPECT_EQ(out, c.runs ? "Running Command abcd !\n" : "");
  }
}

TEST_F(MonitoringLoopTest, AlarmResponseOrderIsLockThenCommandThenSound) {
  monitorSettings.lockWorkstation = true;
  monitorSettings.onLockCommand = "notify-send intruder";
  platform.clock = 777;
  ConsoleCapture capture;
  RespondToAlarm();
  EXPECT_EQ(
      capture.Finish(),
      "Locked Down Workstation!\nRunning Command notify-send intruder !\n");
  EXPECT_THAT(platform.events,
              ElementsAre("lock", "run notify-send intruder", kAlarmSound));
  EXPECT_EQ(monitorState.lastAlarmTick, 777u);
}

TEST_F(MonitoringLoopTest, BothControlFilesInOneCycleStopThenClose) {
  ScriptSums("0");
  onCycle = [this](int cycle) {
    if (cycle == 2) folder.Write("stopoculixfile", "");
  };
  RunCycles(2);
  EXPECT_FALSE(folder.Exists("stopoculixfile"));
  EXPECT_FALSE(folder.Exists("closeoculixfile"));
  const auto events = EventsBesidesPauses();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "sound Sounds/blip.wav 0x20001");
  EXPECT_EQ(events.back(), "sound Sounds/startstop.wav 0x20001");
  EXPECT_EQ(platform.events.back(), "pause 100");
  // The hold-off starts at the stop file.
  EXPECT_EQ(monitorState.lastAlarmTick,
            platform.eventTicks[platform.events.size() - 3]);
}

TEST_F(MonitoringLoopTest, StopFileBeforeStartHoldsOffAlarms) {
  folder.Write("stopoculixfile", "from the operator");
  ScriptSums("0,100000");  // calm first cycle, then movement all along
  extraMsPerCycle = 950;
  RunCycles(120);  // less than 120000 ms after the stop file
  EXPECT_EQ(Count("sound Sounds/blip.wav 0x20001"), 1);
  EXPECT_EQ(Count(kAlarmSound), 0);
  EXPECT_FALSE(folder.Exists("stopoculixfile"));
}

TEST_F(MonitoringLoopTest, MovementAfterTheStopHoldOffAnswersAgain) {
  folder.Write("stopoculixfile", "");
  ScriptSums("0,100000");
  extraMsPerCycle = 950;
  RunCycles(123);
  const auto alarms = TicksOf(kAlarmSound);
  ASSERT_EQ(alarms.size(), 1u);
  const auto stops = TicksOf("sound Sounds/blip.wav 0x20001");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_GT(alarms[0] - stops[0], kAlarmHoldOffMs);
}

TEST_F(MonitoringLoopTest, RefreshesTheSnapshotEveryIntervalAcrossTheWrap) {
  struct Case {
    const char* name;
    uint32_t startTick;
    int cycles;
    int refreshes;
  };
  // Cycles are 50 ms; the interval is 10000 ms, measured from the tick read
  // before each refresh.
  const Case cases[] = {
      // Just booted: the first refresh waits for a tick above 10000.
      {"boot", 0, 250, 1},
      // Long up: the first cycle refreshes at once, then every 10050 ms.
      {"uptime", 1000000, 450, 3},
      // The tick wraps between the first and the second refresh.
      {"wrap", 0xFFFFFFFFu - 5000u, 450, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptSums("0");
    platform.clock = c.startTick;
    RunCycles(c.cycles);
    int refreshes = 0;
    for (size_t at = console.find("Snap ok\n"); at != std::string::npos;
         at = console.find("Snap ok\n", at + 1)) {
      ++refreshes;
    }
    EXPECT_EQ(refreshes, c.refreshes);
    ReleaseModules();
    FreeJpegImage();
    delete[] monitorState.frameBuffer;
    monitorState.frameBuffer = nullptr;
    monitorSettings.movementThreshold = 3;
  }
}

TEST_F(MonitoringLoopTest, AnnouncesTheLoopBeforeTheFirstCycle) {
  ScriptSums("0");
  RunCycles(1);
  EXPECT_THAT(console, HasSubstr("Starting up server-loop\n"));
}

}  // namespace
}  // namespace oculix
