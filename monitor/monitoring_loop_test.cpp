#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "monitor/monitor.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/waiting.h"

namespace oculix {
namespace {

using testing::ConsoleCapture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using testing::kAlarmSound;
using testing::kBlip;

using MonitoringLoopTest = testing::LoopFixture;

TEST_F(MonitoringLoopTest, FirstMovementAnswersAtOnceWhateverTheUptime) {
  ScriptSums("100000,0");
  platform.clock = 5;  // just booted: hold-off "none" must not mean "closed"
  RunCycles(2);
  const auto events = EventsBesidesPauses();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), kAlarmSound);
  EXPECT_EQ(CountOf(kAlarmSound), 1);
}

TEST_F(MonitoringLoopTest, SumEqualToTheThresholdTriggersNothing) {
  ScriptSums("9216");
  RunCycles(20);
  EXPECT_EQ(CountOf(kAlarmSound), 0);
}

// The hold-off: started by a lock-down or by the stop file, 120000 ms long,
// measured across the tick wrap. A cycle lasts one second here.
struct HoldOffCase {
  const char* name;
  bool lock;
  bool stopFileFirst;  // the operator's stop file lies there at start
  uint32_t startTick;
  int cycles;
  int alarms;
};

class HoldOffTest : public MonitoringLoopTest,
                    public ::testing::WithParamInterface<HoldOffCase> {};

TEST_P(HoldOffTest, AlarmsAreSpacedByMoreThanTheHoldOff) {
  const HoldOffCase& c = GetParam();
  settings().lockWorkstation = c.lock;
  if (c.stopFileFirst) folder.Write("stopoculixfile", "");
  // Movement in every cycle but the first, which sees the stop file.
  ScriptSums("0,100000");
  platform.clock = c.startTick;
  extraMsPerCycle = 950;
  RunCycles(c.cycles);

  EXPECT_EQ(CountOf(kAlarmSound), c.alarms);
  // Each alarm comes more than the hold-off after the lock-down or stop
  // file before it, and within one cycle of its end. A response's own lock
  // comes just before its sound and starts the next hold-off.
  bool holdingOff = false;
  uint32_t holdOffStart = 0;
  uint32_t ownLock = 0;
  bool locked = false;
  for (size_t i = 0; i < platform.events.size(); ++i) {
    const std::string& event = platform.events[i];
    const uint32_t tick = platform.eventTicks[i];
    if (event == "lock") {
      locked = true;
      ownLock = tick;
    } else if (event == kBlip) {
      holdingOff = true;
      holdOffStart = tick;
    } else if (event == kAlarmSound) {
      if (holdingOff) {
        const auto waited = static_cast<uint32_t>(tick - holdOffStart);
        EXPECT_GT(waited, kAlarmHoldOffMs);
        EXPECT_LE(waited, kAlarmHoldOffMs + 1000);
      }
      if (locked) {
        holdingOff = true;
        holdOffStart = ownLock;
        locked = false;
      }
    }
  }
  if (c.lock) {
    EXPECT_EQ(platform.locks, c.alarms);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HoldOffTest,
    ::testing::Values(HoldOffCase{"lock_down", true, false, 1000000, 250, 3},
                      // The tick wraps half-way through the first hold-off.
                      HoldOffCase{"lock_down_across_the_wrap", true, false,
                                  0xFFFFFFFFu - 60000u, 125, 2},
                      // The stop file holds alarms off from the start...
                      HoldOffCase{"stop_file_before_the_hold_off_ends", false,
                                  true, 1000000, 120, 0},
                      // ... and movement after its hold-off answers again.
                      HoldOffCase{"stop_file_then_movement", false, true,
                                  1000000, 123, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The on-alarm command runs when an alarm begins, then at most once every
// 10 s while the movement goes on. Cycles are 50 ms.
struct CommandPaceCase {
  const char* name;
  const char* sums;
  uint32_t startTick;
  int cycles;
  std::vector<int> startCycles;  // the cycles in which the command started
};

class CommandPaceTest : public MonitoringLoopTest,
                        public ::testing::WithParamInterface<CommandPaceCase> {
};

TEST_P(CommandPaceTest, RunsAtTheStartOfAnAlarmThenEvery10SecondsAtMost) {
  const CommandPaceCase& c = GetParam();
  settings().onLockCommand = "touch alarm-ran";
  ScriptSums(c.sums);
  platform.clock = c.startTick;
  RunCycles(c.cycles);
  // The cycle of each start: cycle k answers before its pause.
  std::vector<int> started;
  int at = 1;
  for (const std::string& event : platform.events) {
    if (event == "pause 50") ++at;
    if (event == "run touch alarm-ran") started.push_back(at);
  }
  EXPECT_EQ(started, c.startCycles);
  EXPECT_EQ(platform.commands.size(), c.startCycles.size());
  EXPECT_EQ(testing::CountOf(console, "Running Command touch alarm-ran !"),
            c.startCycles.size());
  EXPECT_EQ(platform.locks, 0);
  EXPECT_EQ(monitor.state().lastAlarmTick, 0u);  // no lock-down, no hold-off
  const auto ticks = TicksOf("run touch alarm-ran");
  for (size_t i = 1; i < ticks.size(); ++i) {
    EXPECT_GT(static_cast<uint32_t>(ticks[i] - ticks[i - 1]), 10000u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandPaceTest,
    ::testing::Values(
        // 25 s of movement: at once, then 201 cycles (10050 ms) apart.
        CommandPaceCase{
            "continuing_movement", "100000", 1000000, 500, {1, 202, 403}},
        // The tick wraps during the alarm.
        CommandPaceCase{"across_the_wrap",
                        "100000",
                        0xFFFFFFFFu - 5000u,
                        500,
                        {1, 202, 403}},
        // Two alarms 20 s apart: each starts it at once.
        CommandPaceCase{"a_new_alarm_after_calm",
                        "100000*2,0*400,100000*2,0",
                        1000000,
                        420,
                        {1, 403}},
        // Movement that stops and starts within 10 s is one alarm to the
        // command: the next start waits for the 10 s.
        CommandPaceCase{"flickering_movement",
                        "100000,0*100,100000,0*50,100000*100,0",
                        1000000,
                        300,
                        {1, 202}}),
    [](const auto& info) { return std::string(info.param.name); });

// A command still running 10 s later is not started again; the operator
// hears of it once, not at every cycle, and it starts at the first alarm
// cycle after it ended.
TEST_F(MonitoringLoopTest, OneCopyOfTheCommandAtATime) {
  settings().onLockCommand = "slow-command";
  folder.Write("Porthaven/public_html/index.html", "");
  ScriptSums("100000");
  onCycle = [this](int cycle) {
    // Started in cycle 1, it runs for 15 s.
    platform.commandRunning = cycle < 300;
  };
  RunCycles(600);
  // Cycle 1 starts it; cycle 202 finds it running; 301 and 502 start it.
  const auto ticks = TicksOf("run slow-command");
  ASSERT_EQ(ticks.size(), 3u);
  EXPECT_EQ(ticks[1] - ticks[0], 300u * 50u);
  EXPECT_EQ(ticks[2] - ticks[1], 201u * 50u);
  EXPECT_EQ(testing::CountOf(console, "Running Command slow-command !"), 3u);
  EXPECT_EQ(errors,
            "oculix: the on-alarm command is still running from the last "
            "alarm; it is not started again until it ends\n");
}

// A camera lost while armed: its grey frames are judged like any change (a
// covered or cut camera alarms); when the picture returns, the motion model
// starts again from it before judging it, so the return is no intruder.
TEST_F(MonitoringLoopTest, ALostCameraAlarmsAndItsReturnRestartsTheModel) {
  ScriptSource("1*5,0*20,1", "camera unplugged (test)");
  // The motion module sees the grey frames as a change.
  ScriptSums("0*5,100000*20,0");
  RunCycles(40);
  EXPECT_GE(CountOf(kAlarmSound), 1);
  const auto calls = ModuleCalls();
  int snaps = 0;
  int sums = 0;
  std::vector<int> restartsAfterSnap;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i] == "FastSnap") ++snaps;
    if (calls[i].rfind("Motiscope_Get_Difference_Sum", 0) == 0) ++sums;
    if (calls[i] == "InitMotiscope 640 480" && snaps > 0) {
      restartsAfterSnap.push_back(snaps);
      ASSERT_LT(i + 1, calls.size());
      EXPECT_EQ(calls[i - 1], "FastSnap");
      EXPECT_EQ(calls[i + 1], "GetVideoMemory");
    }
  }
  EXPECT_EQ(restartsAfterSnap, std::vector<int>{26});
  EXPECT_EQ(sums, 40);  // every frame judged, the grey ones too
}

TEST_F(MonitoringLoopTest, CommandNeedsFourCharacters) {
  struct Case {
    const char* command;
    bool runs;
  };
  const Case cases[] = {{"", false}, {"abc", false}, {"abcd", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    settings().onLockCommand = c.command;
    platform.commands.clear();
    ConsoleCapture capture;
    monitor.RespondToAlarm();
    const std::string out = capture.Finish();
    EXPECT_EQ(platform.commands.size(), c.runs ? 1u : 0u);
    EXPECT_EQ(out, c.runs ? "Running Command abcd !\n" : "");
  }
}

TEST_F(MonitoringLoopTest, AlarmResponseOrderIsLockThenCommandThenSound) {
  settings().lockWorkstation = true;
  settings().onLockCommand = "notify-send intruder";
  platform.clock = 777;
  ConsoleCapture capture;
  monitor.RespondToAlarm();
  EXPECT_EQ(
      capture.Finish(),
      "Locked Down Workstation!\nRunning Command notify-send intruder !\n");
  EXPECT_THAT(platform.events,
              ElementsAre("lock", "run notify-send intruder", kAlarmSound));
  EXPECT_EQ(monitor.state().lastAlarmTick, 777u);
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
  EXPECT_EQ(events[events.size() - 2], kBlip);
  EXPECT_EQ(events.back(), "sound Sounds/startstop.wav 0x20001");
  EXPECT_EQ(platform.events.back(), "pause 100");
  // The hold-off starts at the stop file.
  EXPECT_EQ(monitor.state().lastAlarmTick,
            platform.eventTicks[platform.events.size() - 3]);
}

TEST_F(MonitoringLoopTest, StopRequestEndsTheLoopAsTheCloseFileDoes) {
  ScriptSums("0");
  onCycle = [this](int cycle) {
    if (cycle == 3) platform.stopRequested = true;
  };
  RunCycles(1000);
  EXPECT_EQ(CountOf("pause 50"), 3);
  EXPECT_EQ(EventsBesidesPauses().back(), "sound Sounds/startstop.wav 0x20001");
  EXPECT_EQ(platform.events.back(), "pause 100");
}

// Cycles are 50 ms; the interval is 10000 ms, measured from the tick read
// before each refresh.
struct RefreshCase {
  const char* name;
  uint32_t startTick;
  int cycles;
  int refreshes;
};

class RefreshTest : public MonitoringLoopTest,
                    public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(RefreshTest, RefreshesTheSnapshotEveryInterval) {
  ScriptSums("0");
  platform.clock = GetParam().startTick;
  RunCycles(GetParam().cycles);
  EXPECT_EQ(testing::CountOf(console, "Snap ok\n"),
            static_cast<size_t>(GetParam().refreshes));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefreshTest,
    ::testing::Values(
        // Just booted: the first refresh waits for a tick above 10000.
        RefreshCase{"boot", 0, 250, 1},
        // Long up: the first cycle refreshes at once, then every 10050 ms.
        RefreshCase{"uptime", 1000000, 450, 3},
        // The tick wraps between the first and the second refresh.
        RefreshCase{"wrap", 0xFFFFFFFFu - 5000u, 450, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MonitoringLoopTest, AnnouncesTheLoopBeforeTheFirstCycle) {
  ScriptSums("0");
  RunCycles(1);
  EXPECT_THAT(console, HasSubstr("Starting up server-loop\n"));
}

// Disarmed, the frames are still judged but nothing answers them; armed
// again, the next movement alarms at once, without a restart. The disarm
// is kept in a file for the next run.
TEST_F(MonitoringLoopTest, DisarmedJudgesButNeverAnswers) {
  settings().onLockCommand = "touch alarm";
  settings().lockWorkstation = true;
  ScriptSums("100000");
  StartCore();
  monitor.SetArmed(false);
  EXPECT_TRUE(folder.Exists(kDisarmedFile));
  const uint32_t startTick = platform.clock;
  onCycle = [this](int cycle) {
    if (cycle == 10) monitor.SetArmed(true);
  };
  RunCycles(12);
  EXPECT_FALSE(folder.Exists(kDisarmedFile));
  // Answered from the 11th cycle on only: one response (the lock's
  // hold-off follows), judged every cycle.
  EXPECT_EQ(CountOf(kAlarmSound), 1);
  EXPECT_EQ(platform.commands.size(), 1u);
  const auto calls = ModuleCalls();
  const auto sums =
      std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
        return call.starts_with("Motiscope_Get_Difference_Sum");
      });
  EXPECT_GE(sums, 12);
  const auto alarms = TicksOf(kAlarmSound);
  ASSERT_EQ(alarms.size(), 1u);
  EXPECT_GE(alarms[0], startTick + 10 * 50);
}

// An alarm lasts until 10 s after its last movement, moves on through a
// hold-off, and ends at once when cleared.
TEST_F(MonitoringLoopTest, AnAlarmEndsTenSecondsAfterItsLastMovement) {
  settings().lockWorkstation = true;  // a hold-off after the first answer
  extraMsPerCycle = 950;              // a cycle is one second
  // Movement for 5 s (answered once, then held off), then calm.
  ScriptSums("100000*5,0");
  std::vector<bool> active;
  onCycle = [&](int) { active.push_back(monitor.state().alarmActive); };
  RunCycles(20);
  ASSERT_EQ(active.size(), 20u);
  // The last movement in cycle 5; the alarm is over 10 s later.
  EXPECT_TRUE(active[13]);
  EXPECT_FALSE(active[16]);

  monitor.state().alarmActive = true;
  folder.Write("stopoculixfile", "");
  active.clear();
  RunCycles(1);
  EXPECT_FALSE(monitor.state().alarmActive);
}

// An alarm that goes on leaves the pages as its first cycle wrote them
// (rewriting three files every cycle cost more than the camera's
// decoding); what they show changes when the alarm is cleared, and then
// they are written again.
TEST_F(MonitoringLoopTest, PagesAreWrittenOnlyWhenWhatTheyShowChanges) {
  const char* pages[] = {"Porthaven/public_html/index.html",
                         "Porthaven/public_html/live.html",
                         "Porthaven/public_html/state.json"};
  for (const char* page : pages) folder.Write(page, "");
  ScriptSums("100000");
  std::vector<std::string> later;
  onCycle = [&](int cycle) {
    if (cycle == 1) {
      for (const char* page : pages) folder.Write(page, "as it was");
    }
    if (cycle == 40) {
      for (const char* page : pages) later.push_back(folder.Read(page));
      folder.Write("stopoculixfile", "");
    }
  };
  RunCycles(45);
  EXPECT_THAT(later, ElementsAre("as it was", "as it was", "as it was"));
  EXPECT_NE(folder.Read(pages[0]), "as it was");
  EXPECT_THAT(folder.Read(pages[2]), HasSubstr("\"alarm\":false"));
}

}  // namespace
}  // namespace oculix
