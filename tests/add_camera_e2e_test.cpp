// oculix-add-camera reads the web server's port as oculix does, and writes
// nothing into cameras.html that a browser would take for markup.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/monitor_settings.h"
#include "settings/settings_file.h"
#include "tests/support/test_folder.h"

namespace oculix {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TestFolder;

// The built program: the table test runs it in place, the AddCamera fixture copies it into its
// folder.
const std::string kTool =
    std::string(OCULIX_BINARY_DIR) + "/packaging/oculix-server-setting";

// The address and port oculix starts its web server with.
std::vector<std::string> AsOculixReadsIt(const TestFolder& folder) {
  SettingsLines lines;
  EXPECT_TRUE(ReadSettingsFile(folder.path() + "/oculix.ini", lines));
  MonitorSettings settings;
  // Set before the file is applied, so a file without a PORTHAVEN line, such as "LOCK\n", leaves
  // exactly these values to compare.
  settings.serverAddress = "0.0.0.0";
  settings.serverPort = "80";
  // Whatever ApplySettings prints is caught here and dropped; only the resulting settings matter
  // to the caller.
  testing::ConsoleCapture out(1);
  testing::ConsoleCapture err(2);
  ApplySettings(lines, settings);
  out.Finish();
  err.Finish();
  return {settings.serverAddress, settings.serverPort};
}

// Takes the tool's output lines as address, then port. The tool has to succeed with nothing on its
// error output for each row, even one without a PORTHAVEN line, and a missing port still has to
// come out as an empty second line.
std::vector<std::string> AsTheToolReadsIt(const TestFolder& folder) {
  const testing::ProgramRun run =
      testing::RunProgram({kTool, "oculix.ini"}, folder.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  return testing::Lines(run.out);
}

// One table, both readers: oculix's, and the one oculix-add-camera uses.
TEST(AddCameraEndToEnd, ReadsTheServerAsOculixDoes) {
  struct Case {
    std::string settings;
    std::vector<std::string> server;
  };
  const std::vector<Case> cases = {
      {"PORTHAVEN(127.0.0.1,8080)\n", {"127.0.0.1", "8080"}},
      {"\tPORTHAVEN(127.0.0.1,8080)\n", {"127.0.0.1", "8080"}},
      {"PORTHAVEN(127.0.0.1, 8080)\n", {"127.0.0.1", "8080"}},
      {"porthaven ( 10.0.0.2 ,\t8081 )\r\n", {"10.0.0.2", "8081"}},
      {"PORTHAVEN(\"127.0.0.1\",\"8082\")\n", {"127.0.0.1", "8082"}},
      {"PORTHAVEN,0.0.0.0,8083\n", {"0.0.0.0", "8083"}},
      {"\xEF\xBB\xBFPORTHAVEN(127.0.0.1,8084)", {"127.0.0.1", "8084"}},
      // The later line is used.
      {"PORTHAVEN(127.0.0.1,8085)\nPORTHAVEN(127.0.0.1,8086)\n",
       {"127.0.0.1", "8086"}},
      // Not a PORTHAVEN line: the built-in values stand.
      {"# PORTHAVEN(127.0.0.1,8087)\nPORTHAVENS(127.0.0.1,8087)\n",
       {"0.0.0.0", "80"}},
      {"LOCK\n", {"0.0.0.0", "80"}},
      {"PORTHAVEN(127.0.0.1)\n", {"127.0.0.1", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    // A new folder for each row, so no settings file is carried over from the row before.
    TestFolder folder;
    folder.Write("oculix.ini", c.settings);
    // Both readers are held to the same expected pair, so a change to the parsing of one alone
    // fails here.
    EXPECT_EQ(AsOculixReadsIt(folder), c.server);
    EXPECT_EQ(AsTheToolReadsIt(folder), c.server);
  }
}

// Stands in for a main folder with the script, its settings reader and the web folder in place. A
// test first writes oculix.ini, then calls Add, which runs the script with this folder as its
// working directory, and then looks at the files left behind.
class AddCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    // This form of copy_file throws on failure, so a missing script or tool fails the test here
    // and not later in Add.
    fs::copy_file(
        std::string(OCULIX_SOURCE_DIR) + "/packaging/oculix-add-camera",
        folder.path() + "/oculix-add-camera");
    fs::copy_file(kTool, folder.path() + "/oculix-server-setting");
    // Only the folders are made: CameraList finds a cameras.html only once a run of Add has
    // written it.
    fs::create_directories(folder.path() + "/Porthaven/public_html");
  }
  testing::ProgramRun Add(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {folder.path() + "/oculix-add-camera"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return testing::RunProgram(argv, folder.path());
  }
  std::string CameraList() const {
    return folder.Read("Porthaven/public_html/cameras.html");
  }
  TestFolder folder;
};

TEST_F(AddCamera, RefusesThePortOfTheMainFolderHoweverItIsWritten) {
  // The last spelling needs the port compared as a number: as text, "08080" differs from the 8080
  // given to Add, and the clash would go unnoticed.
  for (const std::string settings :
       {"\tPORTHAVEN(127.0.0.1,8080)\n", "PORTHAVEN(127.0.0.1, 8080)\n",
        "PORTHAVEN(127.0.0.1,\"08080\")\n"}) {
    SCOPED_TRACE(settings);
    folder.Write("oculix.ini", settings);
    const testing::ProgramRun run = Add({"garden", "8080"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("port 8080 is already the web server port "
                                   "of " +
                                   folder.path()));
    // A refused run must leave no half-made camera folder behind.
    EXPECT_FALSE(folder.Exists("cameras/garden"));
  }
}

TEST_F(AddCamera, MovesTheCameraToItsPortAndListsEachFolderAtItsOwn) {
  folder.Write("oculix.ini",
               "LOCK\n PORTHAVEN( 127.0.0.1 , 8080 )\nPORTHAVEN(10.0.0.9)\n"
               "PORTHAVEN(127.0.0.1, 8080)\nSOUND(OFF)\n");
  const testing::ProgramRun run = Add({"garden", "8081"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The camera's settings: the main folder's, its web server moved.
  EXPECT_EQ(folder.Read("cameras/garden/oculix.ini"),
            "LOCK\nSOUND(OFF)\nPORTHAVEN(127.0.0.1,8081)\n");
  const std::string list = CameraList();
  EXPECT_THAT(list, HasSubstr("data-port=\"8080\" href=\"http://localhost:"
                              "8080/\">main</a> (port 8080)"));
  EXPECT_THAT(list, HasSubstr("data-port=\"8081\" href=\"http://localhost:"
                              "8081/\">garden</a> (port 8081)"));
}

// A folder made by hand, and a port text of any kind, stay text.
TEST_F(AddCamera, EscapesEverythingItWritesIntoTheCameraList) {
  folder.Write("oculix.ini", "PORTHAVEN(127.0.0.1,8080)\n");
  // Holds each of <, >, & and the single quote, and no slash, so it can still be the name of one
  // folder.
  const std::string name = "<img src=x onerror=alert(1)>&'";
  // Add is asked for "garden" only, so this folder gets into the list because it lies under
  // cameras. Its port carries a quote and tags to try the escaping of a settings value as well as
  // of a folder name.
  folder.Write("cameras/" + name + "/oculix.ini",
               "PORTHAVEN(127.0.0.1,8082'><b>x</b>)\n");
  const testing::ProgramRun run = Add({"garden", "8081"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string list = CameraList();
  // These three look for raw markup anywhere in the list; the two checks after them make sure that
  // the entry is there in escaped form and was not simply left out.
  EXPECT_THAT(list, Not(HasSubstr("<img")));
  EXPECT_THAT(list, Not(HasSubstr("<b>")));
  EXPECT_THAT(list, Not(HasSubstr("'>")));
  EXPECT_THAT(list, HasSubstr(">&lt;img src=x onerror=alert(1)&gt;&amp;&#39;"
                              "</a> (port 8082&#39;&gt;&lt;b&gt;x&lt;/b&gt;)"));
  EXPECT_THAT(list,
              HasSubstr("data-port=\"8082&#39;&gt;&lt;b&gt;x&lt;/b&gt;\""));
}

}  // namespace
}  // namespace oculix
