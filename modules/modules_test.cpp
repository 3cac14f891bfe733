/*
 * Runs the loader against variants of the module libraries and compares what it prints, which
 * module functions it calls and which platform events follow. A table fixes the outcome for chosen
 * variants, and a second test goes through the needed functions of the contract. The others check
 * the start, the camera requests, the text on standard error and the detaching of the console.
 * Load fills the fixture's two tables, so the loops call Release, which empties them, before the
 * next Load.
 */
#include "modules/modules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "monitor/monitor.h"
#include "settings/monitor_settings.h"
#include "tests/support/core_fixture.h"

namespace oculix {
namespace {

using testing::ConsoleCapture;
using ::testing::ElementsAreArray;

// Has tables and requests of its own so that the loader can be called directly; the last two tests
// go through the monitor instead.
class LoaderTest : public testing::CoreFixture {
 protected:
  bool Load() { return LoadModules(platform, requests, camera, motion); }
  void Release() { ReleaseModules(platform, camera, motion); }

  MonitorSettings requests;
  CameraModule camera;
  MotionModule motion;
};

// What one variant must give: the result, the exact standard output, and the traces of the
// release.
struct LoaderCase {
  const char* variant;
  bool loads;
  const char* console;
  std::vector<std::string> releaseCalls;  // module calls made by the release
  std::vector<std::string> freed;         // libraries freed, in order
};

// The release columns show how far the load came. InitCamera is checked before the motion library
// is loaded, so one library is freed; FastSnap is checked after both are bound, so two are freed
// and all three release functions run. A release function that is itself absent drops out of the
// calls, as UnInitCamera does.
const LoaderCase kLoaderCases[] = {
    {"good",
     true,
     "",
     {"UnInitForSnap", "UnInitCamera", "CloseMotiscope"},
     {"free Lensmod.so", "free Motiscope.so"}},
    {"no_CopyDC",
     true,
     "",
     {"UnInitForSnap", "UnInitCamera", "CloseMotiscope"},
     {"free Lensmod.so", "free Motiscope.so"}},
    {"missing", false, "Could not find Lensmod.so", {}, {}},
    {"not_a_library", false, "Could not find Lensmod.so", {}, {}},
    {"no_InitCamera",
     false,
     "Something went wrong with InitCamera\n",
     {"UnInitForSnap", "UnInitCamera"},
     {"free Lensmod.so"}},
    {"no_UnInitCamera",
     false,
     "Something went wrong with UnInitCamera\n",
     {"UnInitForSnap"},
     {"free Lensmod.so"}},
    {"no_SnapShot",
     false,
     "Something went wrong with SnapShot\n",
     {"UnInitForSnap", "UnInitCamera"},
     {"free Lensmod.so"}},
    {"no_motion",
     false,
     "Something went wrong with Initializing Motiscope\n",
     {"UnInitForSnap", "UnInitCamera"},
     {"free Lensmod.so"}},
    {"no_InitMotiscope",
     false,
     "Something went wrong with Initializing Motiscope\n",
     {"UnInitForSnap", "UnInitCamera", "CloseMotiscope"},
     {"free Lensmod.so", "free Motiscope.so"}},
    {"no_CloseMotiscope",
     false,
     "Something went wrong with CloseMotiscope\n",
     {"UnInitForSnap", "UnInitCamera"},
     {"free Lensmod.so", "free Motiscope.so"}},
    {"no_Motiscope_PassRawMem",
     false,
     "Something went wrong with Motiscope_PassRawMem\n",
     {"UnInitForSnap", "UnInitCamera", "CloseMotiscope"},
     {"free Lensmod.so", "free Motiscope.so"}},
    // Not one of the tested exports, but called every frame: refused rather
    // than called through an empty slot.
    {"no_FastSnap",
     false,
     "Something went wrong with FastSnap\n",
     {"UnInitForSnap", "UnInitCamera", "CloseMotiscope"},
     {"free Lensmod.so", "free Motiscope.so"}},
};

TEST_F(LoaderTest, BindsOrRefusesEachVariantAndReleasesOnlyWhatItBound) {
  for (const auto& c : kLoaderCases) {
    SCOPED_TRACE(c.variant);
    UseModules(c.variant);
    // The call log and the event list are both emptied, so that a case does not start with the
    // records of the one before.
    folder.Write("module-calls.log", "");
    platform.events.clear();

    ConsoleCapture console;
    const bool loaded = Load();
    // Compared before Release, so that the text is the load's alone.
    EXPECT_EQ(console.Finish(), c.console);
    EXPECT_EQ(loaded, c.loads);

    // A successful load has already logged InitCamera and InitForSnap; this count cuts them off
    // and leaves the release's own calls.
    const auto callsBeforeRelease = ModuleCalls().size();
    Release();
    auto calls = ModuleCalls();
    std::vector<std::string> releaseCalls(calls.begin() + callsBeforeRelease,
                                          calls.end());
    EXPECT_THAT(releaseCalls, ElementsAreArray(c.releaseCalls));

    std::vector<std::string> freed;
    for (const auto& event : platform.events) {
      // The same list holds the load events; the prefix picks out the frees and keeps their order.
      if (event.rfind("free ", 0) == 0) freed.push_back(event);
    }
    EXPECT_THAT(freed, ElementsAreArray(c.freed));
    EXPECT_EQ(camera.library, nullptr);
    EXPECT_EQ(motion.library, nullptr);
  }
}

// Every function the host needs, read from the contract's own list: a
// library lacking just that one is refused with a line naming it (a missing
// InitMotiscope reads as the motion module failing to start).
TEST_F(LoaderTest, RefusesALibraryLackingAnyNeededFunction) {
  std::vector<std::string> needed;
// Turns each contract entry into its name as text. Optional entries are left out, since
// LoadModules does not refuse a library for lacking them.
#define OCULIX_NEEDED(need, result, name, parameters) \
  if (abi::Need::k##need != abi::Need::kOptional) needed.push_back(#name);
  OCULIX_CAMERA_EXPORTS(OCULIX_NEEDED)
  OCULIX_MOTION_EXPORTS(OCULIX_NEEDED)
#undef OCULIX_NEEDED
  ASSERT_FALSE(needed.empty());
  for (const std::string& name : needed) {
    SCOPED_TRACE(name);
    // The variant is named after the function it lacks, as no_SnapShot is in the table above.
    UseModules("no_" + name);
    ConsoleCapture console;
    EXPECT_FALSE(Load());
    // InitMotiscope differs because LoadModules tests it ahead of the general check, with wording
    // of its own.
    EXPECT_EQ(console.Finish(),
              "Something went wrong with " +
                  (name == "InitMotiscope" ? "Initializing Motiscope" : name) +
                  "\n");
    // Needed after a refusal too, since the libraries loaded up to then are still in the tables.
    Release();
  }
}

// The exact call list also shows that a load does not call InitMotiscope.
TEST_F(LoaderTest, StartsTheCameraOnlyAfterBindingBoth) {
  ASSERT_TRUE(Load());
  EXPECT_THAT(ModuleCalls(), ElementsAreArray({"InitCamera", "InitForSnap"}));
  EXPECT_THAT(EventsBesidesPauses(),
              ElementsAreArray({"load Lensmod.so", "load Motiscope.so"}));
}

// In both optionals nullopt means that no request was made, while a zero inside is a request like
// any other.
struct RequestCase {
  const char* name;
  std::optional<ResolutionRequest> resolution;
  std::optional<uint32_t> device;
  std::vector<std::string> calls;
};

TEST_F(LoaderTest, HandsOverOnlyTheCameraRequestsThatWereMade) {
  const RequestCase cases[] = {
      {"none", std::nullopt, std::nullopt, {"InitCamera", "InitForSnap"}},
      {"device 0 is a request",
       std::nullopt,
       0u,
       {"SetDeviceNumber 0", "InitCamera", "InitForSnap"}},
      {"both",
       ResolutionRequest{320, 240},
       2u,
       {"SetDeviceNumber 2", "SetDesiredResolution 320 240", "InitCamera",
        "InitForSnap"}},
      {"size 0 by 0 is a request",
       ResolutionRequest{0, 0},
       std::nullopt,
       {"SetDesiredResolution 0 0", "InitCamera", "InitForSnap"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder.Write("module-calls.log", "");
    // Both fields are set in every case, nullopt included, so that no request carries over from
    // the case before.
    requests.resolutionRequest = c.resolution;
    requests.deviceRequest = c.device;
    ASSERT_TRUE(Load());
    // Order counts here: the device goes before the resolution, and both before InitCamera.
    EXPECT_THAT(ModuleCalls(), ElementsAreArray(c.calls));
    Release();
  }
}

TEST_F(LoaderTest, UnloadableLibraryIsExplainedOnStandardError) {
  UseModules("missing");
  // The streams are captured apart, because the short line belongs on standard output and the
  // reason on standard error. The first is compared whole, the second by fragments.
  ConsoleCapture out(1);
  ConsoleCapture err(2);
  EXPECT_FALSE(Load());
  EXPECT_EQ(out.Finish(), "Could not find Lensmod.so");
  EXPECT_THAT(err.Finish(),
              ::testing::AllOf(::testing::HasSubstr("cannot load Lensmod.so ("),
                               ::testing::HasSubstr("no such file")));
}

// The silent run is the monitor's: it detaches the console right before
// the modules are bound.
TEST_F(LoaderTest, SilentRunDetachesTheConsoleBeforeAnythingIsLoaded) {
  // Set through settings() for the monitor's run; the requests member serves the direct calls of
  // LoadModules.
  settings().silentRun = true;
  ASSERT_TRUE(monitor.BindModules());
  // Calling front() on an empty vector is undefined, so the test stops here when nothing was
  // recorded.
  ASSERT_FALSE(platform.events.empty());
  EXPECT_EQ(platform.events.front(), "detach");
}

// The counterpart of the test above: silentRun is not set here, and binding must leave the console
// attached.
TEST_F(LoaderTest, WithoutSilentRunTheConsoleStays) {
  ASSERT_TRUE(monitor.BindModules());
  EXPECT_FALSE(platform.detached);
}

}  // namespace
}  // namespace oculix
