/*
 * Runs real settings files through ReadSettingsFile and ApplySettings and checks the lines stored,
 * the settings changed and the text printed on each stream. In the table tests of applied
 * settings, Restore puts the defaults back, then Apply writes the file, reads it and applies it.
 * Describe turns a result into one comparable line. The refusal and line-splitting tests stop
 * after reading. Files are named without a folder, so the tests need the fixture's TestFolder as
 * their current directory. ReadAndApply captures standard output; a test that looks at standard
 * error sets up its own capture first.
 */
#include "settings/settings_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "settings/monitor_settings.h"
#include "tests/support/test_folder.h"

namespace oculix {
namespace {

// What the settings step may change: the record with its two camera
// requests.
struct Outcome {
  // Starts with the defaults, so an expected outcome needs just the fields a case changes.
  MonitorSettings settings;
};

// Every field in one line, so that a failure shows all differences at once.
std::string Describe(const Outcome& o) {
  const MonitorSettings& s = o.settings;
  std::ostringstream text;
  // Brackets around the texts make an empty value or a blank at its end visible in a failure; the
  // flags print as 0 or 1.
  text << "silentRun=" << s.silentRun << " soundEnabled=" << s.soundEnabled
       << " lockWorkstation=" << s.lockWorkstation << " onLockCommand=["
       << s.onLockCommand << "] movementThreshold=" << s.movementThreshold
       << " refreshTimeMs=" << s.refreshTimeMs << " serverAddress=["
       << s.serverAddress << "] serverPort=[" << s.serverPort
       << "] capture=" << s.captureWidth << "x" << s.captureHeight
       << " resolutionRequest=";
  // Absent is written out because it differs from a request that equals the default size: a
  // refused VIDEOSIZE must leave no request behind.
  if (s.resolutionRequest) {
    text << s.resolutionRequest->width << "x" << s.resolutionRequest->height;
  } else {
    text << "absent";
  }
  text << " deviceRequest=";
  // Tests for presence, not for the value: device 0 is a real request and must not read as absent.
  if (s.deviceRequest) {
    text << *s.deviceRequest;
  } else {
    text << "absent";
  }
  text << " mqtt=[" << s.mqttHost << "]:" << s.mqttPort;
  return text.str();
}

// Both bounds are included: VIDEODEVICE from 1 to 2 with a line feed as end gives VIDEODEVICE(1)
// and VIDEODEVICE(2), each with its line feed. A start above the end gives an empty text.
std::string NumberedLines(const std::string& key, int from, int to,
                          const char* end) {
  std::string text;
  for (int i = from; i <= to; ++i) {
    text += key + "(" + std::to_string(i) + ")" + end;
  }
  return text;
}

// Googletest builds a new fixture for each test but not for each case of a table, so loops that
// apply settings call Restore themselves. The settings here are the fixture's own record; the
// global monitorSettings is not touched.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override { Restore(); }
  void TearDown() override { Restore(); }

  void Restore() { settings = MonitorSettings{}; }

  // Writes "oculix.ini", reads and applies it, and returns what the
  // settings step printed.
  std::string Apply(const std::string& content) {
    folder.Write("oculix.ini", content);
    return ReadAndApply();
  }

  std::string ReadAndApply() {
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value. After a
    // refused read the lines are empty, so applying them changes and prints nothing.
    EXPECT_TRUE(ReadSettingsFile("oculix.ini", lines));
    testing::ConsoleCapture console;
    ApplySettings(lines, settings);
    return console.Finish();
  }

  Outcome Current() const { return {settings}; }

  testing::TestFolder folder;
  MonitorSettings settings;
  SettingsLines lines;
};

const char kRefusal[] =
    "Sorry but it is not a good idea to have a refresh rate less than 5secs "
    "over HTTP :) \n";

TEST_F(SettingsFileTest, EachKeyChangesItsValueAndPrintsItsLine) {
  struct Case {
    std::string file;
    // Standard output alone; the warnings are the matter of DoubtfulLinesAreToldWithTheirNumbers.
    std::string console;
    // Turns a default Outcome into the expected one. An empty body says that the file leaves the
    // defaults in place, as when a value is refused or a later line undoes an earlier one.
    std::function<void(Outcome&)> change;
  };
  const std::vector<Case> cases = {
      {"SILENT", "Performing Silent Run!\n",
       [](Outcome& o) { o.settings.silentRun = true; }},
      {"silent(no)", "Performing Silent Run!\n",
       [](Outcome& o) { o.settings.silentRun = true; }},
      {"sound(off)", "Sound setting altered !\n",
       [](Outcome& o) { o.settings.soundEnabled = false; }},
      {"SOUND(False)", "Sound setting altered !\n",
       [](Outcome& o) { o.settings.soundEnabled = false; }},
      // Each of these would leave sounds off if the value were not read.
      {"SOUND(OFF)\nSOUND(on)",
       "Sound setting altered !\nSound setting altered !\n", [](Outcome&) {}},
      {"SOUND(OFF)\nSOUND(0)",
       "Sound setting altered !\nSound setting altered !\n", [](Outcome&) {}},
      {"SOUND(OFF)\nSOUND",
       "Sound setting altered !\nSound setting altered !\n", [](Outcome&) {}},
      {"SOUND(OFF)\nSOUND(\" OFF\")",
       "Sound setting altered !\nSound setting altered !\n", [](Outcome&) {}},
      {"SOUND(on)\nSound(off)",
       "Sound setting altered !\nSound setting altered !\n",
       [](Outcome& o) { o.settings.soundEnabled = false; }},
      {"LOCK(OFF)", "Locking Workstation Enabled!\n",
       [](Outcome& o) { o.settings.lockWorkstation = true; }},
      {"\"LOCK\"", "Locking Workstation Enabled!\n",
       [](Outcome& o) { o.settings.lockWorkstation = true; }},
      {"ONLOCKEXECUTE(notify-send a,b)",
       "Locking Command Enabled notify-send a,b !\n",
       [](Outcome& o) { o.settings.onLockCommand = "notify-send a,b"; }},
      {"OnLockExecute(/usr/bin/run \"A,b (c)\")",
       "Locking Command Enabled /usr/bin/run \"A,b (c)\" !\n",
       [](Outcome& o) {
         // The first opening and the last closing parenthesis bound the command, so the inner pair
         // around c stays. The quotes stay too, as they do not enclose the whole text.
         o.settings.onLockCommand = "/usr/bin/run \"A,b (c)\"";
       }},
      {"ONLOCKEXECUTE(first)\nONLOCKEXECUTE",
       "Locking Command Enabled first !\nLocking Command Enabled  !\n",
       [](Outcome&) {}},
      {"VIDEOMOVEMENTTHRESHOLD(2.5)", "Movement Threshold set to 25 %!\n",
       [](Outcome& o) { o.settings.movementThreshold = 25; }},
      // Thresholds that can never raise an alarm are told and not used.
      {"VIDEOMOVEMENTTHRESHOLD(4294967295)",
       "Movement Threshold set to 4294967295 %!\n", [](Outcome&) {}},
      {"VIDEOMOVEMENTTHRESHOLD(99)", "Movement Threshold set to 99 %!\n",
       [](Outcome& o) { o.settings.movementThreshold = 99; }},
      {"VIDEOMOVEMENTTHRESHOLD(100)", "Movement Threshold set to 100 %!\n",
       [](Outcome&) {}},
      {"REFRESHTIME(4999)", kRefusal, [](Outcome&) {}},
      {"REFRESHTIME(5000)", "",
       [](Outcome& o) { o.settings.refreshTimeMs = 5000; }},
      {"REFRESHTIME(-5000)", "",
       [](Outcome& o) { o.settings.refreshTimeMs = 5000; }},
      // Wraps to a negative number, which is below the bound.
      {"REFRESHTIME(3000000000)", kRefusal, [](Outcome&) {}},
      {"REFRESHTIME(60000)\nREFRESHTIME(100)", kRefusal,
       [](Outcome& o) { o.settings.refreshTimeMs = 60000; }},
      {"PORTHAVEN(127.0.0.1,8080)", "",
       [](Outcome& o) {
         o.settings.serverAddress = "127.0.0.1";
         o.settings.serverPort = "8080";
       }},
      {"PORTHAVEN(10.0.0.1)", "",
       [](Outcome& o) {
         o.settings.serverAddress = "10.0.0.1";
         // The missing token 3 reads as empty and replaces the default, so the port is not 80 but
         // empty.
         o.settings.serverPort = "";
       }},
      {"VIDEOSIZE(320,240)", "Video Size set to 320x240 !\n",
       [](Outcome& o) {
         // ApplyVideoSize sets the request and the capture size together; the request alone tells
         // that a line asked for it.
         o.settings.resolutionRequest = ResolutionRequest{320, 240};
         o.settings.captureWidth = 320;
         o.settings.captureHeight = 240;
       }},
      // Frames that cannot be captured are told and not used.
      {"VIDEOSIZE(320x240)", "Video Size set to 320240x0 !\n", [](Outcome&) {}},
      {"VIDEOSIZE(4000000000,1)", "Video Size set to 4000000000x1 !\n",
       [](Outcome& o) {
         // Fits the unsigned 32-bit fields, whose largest value is 4294967295. ApplyVideoSize
         // refuses a width or height of 0 and no other size.
         o.settings.resolutionRequest = ResolutionRequest{4000000000u, 1};
         o.settings.captureWidth = 4000000000u;
         o.settings.captureHeight = 1;
       }},
      {"VIDEOSIZE", "Video Size set to 0x0 !\n", [](Outcome&) {}},
      {"VIDEOSIZE(320,240)\nVIDEOSIZE(800,600)",
       "Video Size set to 320x240 !\nVideo Size set to 800x600 !\n",
       [](Outcome& o) {
         o.settings.resolutionRequest = ResolutionRequest{800, 600};
         o.settings.captureWidth = 800;
         o.settings.captureHeight = 600;
       }},
      {"VIDEODEVICE(2)", "Video Device to open is 2 !\n",
       [](Outcome& o) { o.settings.deviceRequest = 2; }},
      {"VIDEODEVICE(0),ignored,tokens", "Video Device to open is 0 !\n",
       [](Outcome& o) { o.settings.deviceRequest = 0; }},
      {"VIDEODEVICE(1)\nVIDEODEVICE(3)",
       "Video Device to open is 1 !\nVideo Device to open is 3 !\n",
       [](Outcome& o) { o.settings.deviceRequest = 3; }},
      {"MQTT(192.168.1.10,1883)", "",
       [](Outcome& o) { o.settings.mqttHost = "192.168.1.10"; }},
      {"MQTT( broker.lan , 8883 )", "",
       [](Outcome& o) {
         // ApplyMqtt takes host and port from the line itself and trims the blanks on its own,
         // without the tokenizer.
         o.settings.mqttHost = "broker.lan";
         o.settings.mqttPort = 8883;
       }},
      {"MQTT(broker.lan)", "",
       [](Outcome& o) { o.settings.mqttHost = "broker.lan"; }},
      // A line that cannot be read leaves MQTT off, even after a good one.
      {"MQTT(broker.lan,1883)\nMQTT(broker.lan,70000)", "", [](Outcome&) {}},
      {"MQTT(,1883)", "", [](Outcome&) {}},
      // Blanks and tabs around a key are no part of it.
      {" LOCK", "Locking Workstation Enabled!\n",
       [](Outcome& o) { o.settings.lockWorkstation = true; }},
      {"\tSOUND (OFF)", "Sound setting altered !\n",
       [](Outcome& o) { o.settings.soundEnabled = false; }},
      {" \t PORTHAVEN\t(127.0.0.1,8080)", "",
       [](Outcome& o) {
         o.settings.serverAddress = "127.0.0.1";
         o.settings.serverPort = "8080";
       }},
      // Blanks and tabs around a value are no part of it either, and
      // quotes that enclose a value whole are not part of it.
      {"PORTHAVEN(127.0.0.1, 18106)", "",
       [](Outcome& o) {
         o.settings.serverAddress = "127.0.0.1";
         // SetBlanksIgnored drops the blank after the comma; without it the port would be "
         // 18106".
         o.settings.serverPort = "18106";
       }},
      {"PORTHAVEN(\t127.0.0.1 ,\t8080 )\t", "",
       [](Outcome& o) {
         o.settings.serverAddress = "127.0.0.1";
         o.settings.serverPort = "8080";
       }},
      {"PORTHAVEN( \"127.0.0.1\" , \"8080\" )", "",
       [](Outcome& o) {
         o.settings.serverAddress = "127.0.0.1";
         o.settings.serverPort = "8080";
       }},
      {"PORTHAVEN, 127.0.0.1 , , 8080", "",
       [](Outcome& o) {
         o.settings.serverAddress = "127.0.0.1";
         // The blank between the commas makes no token, so 8080 is token 3 and not token 4.
         o.settings.serverPort = "8080";
       }},
      {"SOUND, OFF", "Sound setting altered !\n",
       [](Outcome& o) { o.settings.soundEnabled = false; }},
      {"SOUND( \"off\" )", "Sound setting altered !\n",
       [](Outcome& o) { o.settings.soundEnabled = false; }},
      {"VIDEOSIZE( 320 ,\t240 )", "Video Size set to 320x240 !\n",
       [](Outcome& o) {
         o.settings.resolutionRequest = ResolutionRequest{320, 240};
         o.settings.captureWidth = 320;
         o.settings.captureHeight = 240;
       }},
      {"MQTT(\"broker.lan\", \"8883\")", "",
       [](Outcome& o) {
         o.settings.mqttHost = "broker.lan";
         o.settings.mqttPort = 8883;
       }},
      // Not recognised: an equals sign, unknown keys, empty lines.
      {"REFRESHTIME=5000\nFOO(1)\n\n,,\nSOUNDS(off)\nLO CK", "",
       [](Outcome&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Undoes the case before. Without it the SILENT of the first case would still be set in the
    // SOUND cases.
    Restore();
    Outcome expected;
    c.change(expected);
    EXPECT_EQ(Apply(c.file), c.console);
    EXPECT_EQ(Describe(Current()), Describe(expected));
  }
}

// What the operator reads on standard error: one line for each doubtful
// line of the file, with its number and what is used instead.
TEST_F(SettingsFileTest, DoubtfulLinesAreToldWithTheirNumbers) {
  struct Case {
    std::string file;
    std::string errors;
  };
  const std::vector<Case> cases = {
      {"# a comment\n\n   \nLOCK\nVIDEOSIZE(320,240)", ""},
      {"LOCK\nVIDEOMOVMENTTHRESHOLD(10)",
       "oculix: oculix.ini line 2: \"VIDEOMOVMENTTHRESHOLD(10)\" is not a "
       "setting and is ignored; the keys are SILENT, SOUND, LOCK, "
       "ONLOCKEXECUTE, VIDEOMOVEMENTTHRESHOLD, REFRESHTIME, PORTHAVEN, "
       "VIDEOSIZE, VIDEODEVICE and MQTT\n"},
      {"KEY = 10",
       "oculix: oculix.ini line 1: \"KEY = 10\" is not a setting and is "
       "ignored; values go in parentheses, as VIDEOMOVEMENTTHRESHOLD(3)\n"},
      {"VIDEOMOVEMENTTHRESHOLD(150)",
       "oculix: oculix.ini line 1: a threshold of 150 % can never raise an "
       "alarm; 3 % is used instead\n"},
      {"VIDEOMOVEMENTTHRESHOLD(2.5)",
       "oculix: oculix.ini line 1: the threshold \"2.5\" is read as 25: only "
       "its digits count; write a whole number\n"},
      {"\nVIDEODEVICE(-5)",
       "oculix: oculix.ini line 2: the device number \"-5\" is read as 5: "
       "only its digits count; write a whole number\n"},
      {"VIDEOSIZE(320x240)",
       "oculix: oculix.ini line 1: the width \"320x240\" is read as 320240: "
       "only its digits count; write a whole number\n"
       "oculix: oculix.ini line 1: a frame of 320240x0 cannot be captured; "
       "write VIDEOSIZE(width,height); 640x480 is used instead\n"},
      // Too short to be run; no command at all is no slip.
      {"ONLOCKEXECUTE(ls)",
       "oculix: oculix.ini line 1: the command \"ls\" is never run: a "
       "command needs at least 4 characters; write the whole command line\n"},
      {"ONLOCKEXECUTE()", ""},
      {"MQTT(broker.lan,1883x)",
       "oculix: oculix.ini line 1: the MQTT port \"1883x\" is not a port from "
       "1 to 65535; MQTT stays off\n"},
      {"MQTT( ,1883)",
       "oculix: oculix.ini line 1: MQTT needs the broker's address, as "
       "MQTT(192.168.1.10,1883); MQTT stays off\n"},
      {"ONLOCKEXECUTE(true)", ""},
      {"PORTHAVEN(127.0.0.1:18080)",
       "oculix: oculix.ini line 1: PORTHAVEN needs an address and a port "
       "apart, as PORTHAVEN(127.0.0.1,8080)\n"},
      // Values that are read otherwise than they look, and keys given twice.
      {"LOCK(OFF)",
       "oculix: oculix.ini line 1: LOCK takes no value; \"OFF\" is ignored "
       "and the line alone turns it on; remove the line to leave it off\n"},
      {"SILENT(no,really)",
       "oculix: oculix.ini line 1: SILENT takes no value; \"no,really\" is "
       "ignored and the line alone turns it on; remove the line to leave it "
       "off\n"},
      // Quotes keep the blanks they hold.
      {"SOUND(\" OFF\")",
       "oculix: oculix.ini line 1: the sound value \" OFF\" is read as on: "
       "only OFF or FALSE turn sounds off\n"},
      {"SOUND(0)",
       "oculix: oculix.ini line 1: the sound value \"0\" is read as on: only "
       "OFF or FALSE turn sounds off\n"},
      {"SOUND(off,now)",
       "oculix: oculix.ini line 1: SOUND takes one value; \"now\" is "
       "ignored\n"},
      {"VIDEODEVICE(0),ignored,tokens",
       "oculix: oculix.ini line 1: VIDEODEVICE takes one value; "
       "\"ignored,tokens\" is ignored\n"},
      {"PORTHAVEN(127.0.0.1,8080,https)",
       "oculix: oculix.ini line 1: PORTHAVEN takes two values; \"https\" is "
       "ignored\n"},
      {"VIDEOSIZE(320,240)\n\nvideosize(800,600)",
       "oculix: oculix.ini line 3: VIDEOSIZE was given before, on line 1; "
       "this later line is used\n"},
      {"SOUND(OFF)\nLOCK\n SOUND(ON)\nSOUND",
       "oculix: oculix.ini line 3: SOUND was given before, on line 1; this "
       "later line is used\n"
       "oculix: oculix.ini line 4: SOUND was given before, on line 3; this "
       "later line is used\n"},
      // Read as they look: nothing to tell.
      {"SOUND(on)\nLOCK\nVIDEOSIZE(\"320\",240)\nPORTHAVEN(127.0.0.1,8080)",
       ""},
      {"SOUND( off )\nVIDEOSIZE( 320 , 240 )\nPORTHAVEN(127.0.0.1, 8080)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The warnings quote the value in force. Without this reset, VIDEOSIZE(320,240) of the first
    // case would turn 640x480 into 320x240 in the message for VIDEOSIZE(320x240).
    Restore();
    // Stream 2 is standard error. Apply captures standard output by itself, so the two texts stay
    // apart.
    testing::ConsoleCapture errors(2);
    Apply(c.file);
    EXPECT_EQ(errors.Finish(), c.errors);
  }
}

TEST_F(SettingsFileTest, KeysApplyInFileOrder) {
  // SILENT stands first in kKeys but last here: the outer loop of ApplySettings goes over the
  // lines and the inner one over the keys, so the printed order is that of the file.
  EXPECT_EQ(Apply("VIDEODEVICE(1)\nLOCK\nVIDEOMOVEMENTTHRESHOLD(5)\nSILENT"),
            "Video Device to open is 1 !\nLocking Workstation Enabled!\n"
            "Movement Threshold set to 5 %!\nPerforming Silent Run!\n");
}

TEST_F(SettingsFileTest, MissingFileLeavesTheStartUpValues) {
  // A first file fills the line table, so that reading nothing must empty it.
  folder.Write("other.ini", "LOCK\nVIDEODEVICE(1)\n");
  ASSERT_TRUE(ReadSettingsFile("other.ini", lines));
  // LOCK, VIDEODEVICE(1) and the empty line that the last line feed leaves.
  ASSERT_EQ(lines.size(), 3u);

  // No oculix.ini was written in this test. A missing file counts as success, so the EXPECT_TRUE
  // in ReadAndApply holds too.
  EXPECT_EQ(ReadAndApply(), "");
  EXPECT_EQ(lines.size(), 0u);
  // The device request would be 1 if the lines of other.ini were still there.
  EXPECT_EQ(Describe(Current()), Describe(Outcome{}));
}

// A settings file that is there but is not plain text of at most 1 MB that
// can be read is refused with the reason; running on the built-in settings
// instead would put the web server on every network.
TEST_F(SettingsFileTest, AFileThatCannotBeReadAsPlainTextIsRefused) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    // Creates oculix.ini in the form to be refused. It relies on the name being free, as mkfifo
    // and create_symlink fail on one that exists.
    std::function<void()> make;
    // Start of the expected reason, so a case may leave out the rest, as the one with a NUL on the
    // 100th line does.
    const char* reason;
  };
  std::vector<Case> cases = {
      {"pipe", [] { ASSERT_EQ(mkfifo("oculix.ini", 0600), 0); },
       "oculix.ini is not a plain file but a pipe"},
      {"link to an endless device",
       [] { fs::create_symlink("/dev/zero", "oculix.ini"); },
       "oculix.ini is not a plain file but a device"},
      {"folder", [this] { folder.Write("oculix.ini/inside", ""); },
       "oculix.ini is not a plain file but a folder"},
      {"dangling link",
       [] { fs::create_symlink("moved-away.ini", "oculix.ini"); },
       "oculix.ini is a link to a file that is missing"},
      {"over 1 MB",
       [this] {
         // LOCK and its line feed are 5 bytes, so the file is 5 bytes over kMaxSettingsBytes.
         folder.Write("oculix.ini",
                      "LOCK\n" + std::string(kMaxSettingsBytes, '#'));
       },
       "oculix.ini is larger than 1 MB"},
      // A plain file of size 0 whose every read fails.
      {"read error", [] { fs::create_symlink("/proc/self/mem", "oculix.ini"); },
       "oculix.ini cannot be read: Input/output error"},
      {"UTF-16, as Notepad saves \"Unicode\"",
       [this] {
         // The length 10 is given because the text holds NULs: without it the string would end
         // before the first one, after three bytes.
         folder.Write("oculix.ini", std::string("\xff\xfeL\0O\0C\0K\0", 10));
       },
       "oculix.ini holds NUL bytes, so it is not plain text (saved as "
       "UTF-16?)"},
      {"NUL on the 100th line",
       [this] {
         // 99 line feeds make 99 empty lines, so the NUL is on the last line that can be stored.
         // The length 5 keeps the NUL behind LOCK.
         folder.Write("oculix.ini",
                      std::string(99, '\n') + std::string("LOCK\0", 5));
       },
       "oculix.ini holds NUL bytes"},
  };
  if (geteuid() != 0) {  // root reads every file
    cases.push_back({"no right to read",
                     [this] {
                       folder.Write("oculix.ini", "LOCK\n");
                       // Taken away after writing, since a file without rights could not be opened
                       // for it. Its type and size can still be asked, so the refusal comes from
                       // fopen.
                       fs::permissions("oculix.ini", fs::perms::none);
                     },
                     "oculix.ini cannot be read: Permission denied"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all and not remove, as the folder case leaves a folder with a file in it. A link is
    // removed itself, not what it points to.
    fs::remove_all("oculix.ini");
    // An ASSERT that fails inside make leaves just the lambda; the loop still goes on to the read.
    c.make();
    // Something to clear: an empty table would hide a refusal that left old lines in place.
    lines = {"left over"};
    testing::ConsoleCapture out(1);
    testing::ConsoleCapture errors(2);
    // The pipe case would hang here if fopen came before the check of the file type: opening a
    // pipe for reading waits for a writer.
    const Status read = ReadSettingsFile("oculix.ini", lines);
    // The caller tells the operator; reading says nothing itself.
    EXPECT_EQ(errors.Finish(), "");
    EXPECT_EQ(out.Finish(), "");
    EXPECT_FALSE(read);
    EXPECT_THAT(read.reason(), ::testing::StartsWith(c.reason));
    EXPECT_TRUE(lines.empty());
  }
  fs::remove_all("oculix.ini");
  // Five bytes for LOCK and its line feed plus the rest give kMaxSettingsBytes exactly, which is
  // allowed: the size check refuses only what is greater.
  folder.Write("oculix.ini",
               "LOCK\n" + std::string(kMaxSettingsBytes - 5, '#'));
  EXPECT_TRUE(ReadSettingsFile("oculix.ini", lines));
  // The row of # is a line of its own, with no line feed after it to add a third.
  EXPECT_EQ(lines.size(), 2u);
}

// Windows editors begin a UTF-8 file with a byte-order mark: the first line
// is a setting all the same.
TEST_F(SettingsFileTest, ALeadingByteOrderMarkIsSkipped) {
  testing::ConsoleCapture errors(2);
  EXPECT_EQ(Apply("\xEF\xBB\xBFPORTHAVEN(127.0.0.1,8080)\r\nLOCK\r\n"),
            "Locking Workstation Enabled!\n");
  // A mark left in front would make the first key unknown, and that would be told here.
  EXPECT_EQ(errors.Finish(), "");
  EXPECT_EQ(settings.serverAddress, "127.0.0.1");
  EXPECT_EQ(settings.serverPort, "8080");
  EXPECT_EQ(lines.front(), "PORTHAVEN(127.0.0.1,8080)");
  // Only at the start of the file.
  folder.Write("oculix.ini", "LOCK\n\xEF\xBB\xBFLOCK");
  ASSERT_TRUE(ReadSettingsFile("oculix.ini", lines));
  // ReadSettingsFile removes the mark while no line is stored yet, so on the second line its three
  // bytes stay.
  EXPECT_EQ(lines.back(), "\xEF\xBB\xBFLOCK");
}

// The command is run as the user wrote it between the parentheses.
TEST_F(SettingsFileTest, TheCommandIsTheWholeTextBetweenTheParentheses) {
  struct Case {
    std::string line;
    // Checked twice: as the stored value and inside the console line. The last closing parenthesis
    // ends it, so the one after garage in the notify-send case does not.
    std::string command;
    std::string errors;
  };
  const std::vector<Case> cases = {
      {"ONLOCKEXECUTE(echo a,b > c.txt)", "echo a,b > c.txt", ""},
      {"ONLOCKEXECUTE(echo \"t=$OCULIX_ALARM_TIME\" > a.txt)",
       "echo \"t=$OCULIX_ALARM_TIME\" > a.txt", ""},
      {"onlockexecute(notify-send \"Alarm (garage)\", now)",
       "notify-send \"Alarm (garage)\", now", ""},
      {"\tONLOCKEXECUTE( sh -c 'x=(1)' )", "sh -c 'x=(1)'", ""},
      {"ONLOCKEXECUTE()", "", ""},
      {"ONLOCKEXECUTE,touch ran", "touch ran", ""},
      {"ONLOCKEXECUTE(touch ran) # and a note", "touch ran",
       "oculix: oculix.ini line 1: \"# and a note\" after the command's "
       "closing parenthesis is ignored\n"},
      {"ONLOCKEXECUTE(touch ran", "touch ran",
       "oculix: oculix.ini line 1: ONLOCKEXECUTE( has no closing "
       "parenthesis; the command is the rest of the line\n"},
      // Wholly in double quotes: the quotes are not part of the command.
      {"ONLOCKEXECUTE(\"notify-send Alarm,now\")", "notify-send Alarm,now", ""},
      {"ONLOCKEXECUTE(\"touch a,b\")", "touch a,b", ""},
      {"ONLOCKEXECUTE( \"touch (a)\"\t)", "touch (a)", ""},
      {"ONLOCKEXECUTE(\" touch a \")", " touch a ", ""},
      {"ONLOCKEXECUTE(\"touch a,b\"", "touch a,b",
       "oculix: oculix.ini line 1: ONLOCKEXECUTE( has no closing "
       "parenthesis; the command is the rest of the line\n"},
      // Any other text is taken whole, quotes and all.
      {"ONLOCKEXECUTE(\"touch a)", "\"touch a", ""},
      {"ONLOCKEXECUTE(\"a\" && \"b\")", "\"a\" && \"b\"", ""},
      {"ONLOCKEXECUTE(\"touch a,b\" > log)", "\"touch a,b\" > log", ""},
      {"ONLOCKEXECUTE(\"/opt/my alarm\" \"now\")", "\"/opt/my alarm\" \"now\"",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Restore();
    testing::ConsoleCapture errors(2);
    // An empty command prints its line too, with two blanks before the exclamation mark.
    EXPECT_EQ(Apply(c.line), "Locking Command Enabled " + c.command + " !\n");
    EXPECT_EQ(errors.Finish(), c.errors);
    EXPECT_EQ(settings.onLockCommand, c.command);
  }
}

TEST_F(SettingsFileTest, StoresLinesAsATextFileReadsThem) {
  struct Case {
    const char* name;
    std::string file;
    // A line feed ends a line and the end of the file ends one more: A with a line feed gives A
    // and an empty line, while an empty file gives one empty line.
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"empty file", "", {""}},
      {"last line without line feed", "A\nB", {"A", "B"}},
      {"last line feed adds an empty line", "A\n", {"A", ""}},
      {"empty lines kept", "\n\nA\n\n", {"", "", "A", "", ""}},
      {"CRLF", "A\r\nB\r\n", {"A", "B", ""}},
      {"CRLF last line without line end", "A\r\nB", {"A", "B"}},
      {"only one CR belongs to the line end", "A\r\r\n", {"A\r", ""}},
      {"lone CR is ordinary", "A\rB\n\r", {"A\rB", "\r"}},
      {"bytes above 127", "\xff\xfe\x80\n", {"\xff\xfe\x80", ""}},
      {"long line", std::string(5000, 'x'), {std::string(5000, 'x')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.Write("oculix.ini", c.file);
    EXPECT_TRUE(ReadSettingsFile("oculix.ini", lines));
    // Compares whole vectors, so a missing or extra empty line fails as well as a wrong text.
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(SettingsFileTest, AppliesCrlfFiles) {
  // In the KEY,value form nothing stands between the value and the line end, so a carriage return
  // that ReadLine left there could end up in the port or the command.
  EXPECT_EQ(Apply("LOCK\r\nPORTHAVEN,127.0.0.1,8080\r\nONLOCKEXECUTE,cmd\r\n"
                  "VIDEOSIZE(320,240)\r\n"),
            "Locking Workstation Enabled!\nLocking Command Enabled cmd !\n"
            "Video Size set to 320x240 !\n");
  EXPECT_TRUE(settings.lockWorkstation);
  EXPECT_EQ(settings.serverAddress, "127.0.0.1");
  EXPECT_EQ(settings.serverPort, "8080");
  EXPECT_EQ(settings.onLockCommand, "cmd");
  EXPECT_EQ(settings.captureWidth, 320u);
}

TEST_F(SettingsFileTest, AppliesALastLineWithoutLineFeed) {
  EXPECT_EQ(Apply("LOCK\nVIDEODEVICE(7)"),
            "Locking Workstation Enabled!\nVideo Device to open is 7 !\n");
  // An absent request is unequal to any number, so this also shows that it was set.
  EXPECT_EQ(settings.deviceRequest, 7u);
}

TEST_F(SettingsFileTest, EmptyFileChangesNothing) {
  EXPECT_EQ(Apply(""), "");
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_EQ(Describe(Current()), Describe(Outcome{}));
}

TEST_F(SettingsFileTest, ReadsAtMost100Lines) {
  struct Case {
    const char* name;
    std::string file;
    // The number in the last VIDEODEVICE line applied. Numbering starts at 1, so it is also the
    // count of console lines expected.
    uint32_t lastDevice;
    // Empty in the first case: 99 lines and the empty one after the last line feed fill the table.
    std::string lastStored;
  };
  const std::vector<Case> cases = {
      {"99 lines and the empty one after them",
       NumberedLines("VIDEODEVICE", 1, 99, "\n"), 99, ""},
      {"100 lines, each with its line feed",
       NumberedLines("VIDEODEVICE", 1, 100, "\n"), 100, "VIDEODEVICE(100)"},
      {"100 CRLF lines", NumberedLines("VIDEODEVICE", 1, 100, "\r\n"), 100,
       "VIDEODEVICE(100)"},
      {"101 lines", NumberedLines("VIDEODEVICE", 1, 101, "\n"), 100,
       "VIDEODEVICE(100)"},
      {"101 lines, the last without line feed",
       NumberedLines("VIDEODEVICE", 1, 100, "\n") + "VIDEODEVICE(101)", 100,
       "VIDEODEVICE(100)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restore();
    testing::ConsoleCapture errors(2);  // the key given again, each line
    const std::string console = Apply(c.file);
    // Ends the capture and drops the text, as the repeated key is expected here: 100 VIDEODEVICE
    // lines give 99 warnings.
    errors.Finish();
    // With 100 lines that each have a line feed, the loop stops at the limit before it stores the
    // empty line after the last one.
    EXPECT_EQ(lines.size(), 100u);
    EXPECT_EQ(lines[99], c.lastStored);
    // A 101st line that slipped through would leave 101 here.
    EXPECT_EQ(settings.deviceRequest, c.lastDevice);
    const std::string lastLine =
        "Video Device to open is " + std::to_string(c.lastDevice) + " !\n";
    EXPECT_TRUE(console.ends_with(lastLine)) << console;
    // Each VIDEODEVICE line prints one line, so the count shows that none was skipped or applied
    // twice.
    EXPECT_EQ(testing::Lines(console).size(), c.lastDevice);
  }
}

}  // namespace
}  // namespace oculix
