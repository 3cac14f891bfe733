#include "settings/settings_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <string_view>
#include <system_error>

#include "settings/line_tokenizer.h"
#include "settings/monitor_settings.h"
#include "settings/text_utils.h"
#include "text/ascii_text.h"

namespace oculix {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// What a settings "file" is instead of a plain file, in words.
const char* KindOf(std::filesystem::file_type type) {
  using std::filesystem::file_type;
  switch (type) {
    case file_type::directory:
      return "a folder";
    case file_type::fifo:
      return "a pipe";
    case file_type::character:
    case file_type::block:
      return "a device";
    case file_type::socket:
      return "a socket";
    default:
      return "no file of a known kind";
  }
}

// Reads up to the next line feed or the end of the file into `line`, without
// the line feed. Returns true once a read has run into the end of the file
// (or failed), so that a last line feed still yields one more, empty line.
bool ReadLine(std::FILE* file, std::string& line) {
  line.clear();
  for (;;) {
    const int c = std::getc(file);
    if (c == EOF) return true;
    if (c == '\n') {
      // The file is read as text: a carriage return in front of the line
      // feed belongs to the line end, whatever the platform.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return false;
    }
    line.push_back(static_cast<char>(c));
  }
}

// One line being applied: its tokens, its number in the file, and the
// record it changes.
struct Line {
  const LineTokenizer& tokens;
  const std::string& text;
  uint32_t number;
  MonitorSettings& settings;
};

// A doubtful line, told on standard error with its number.
void Warn(const Line& line, const std::string& text) {
  std::fflush(stdout);  // after the console line of the key
  std::fprintf(stderr, "oculix: oculix.ini line %u: %s\n", line.number,
               text.c_str());
}

// The number of token `n`, with a warning when the text holds more than
// digits (and blanks): "2.5" is read as 25, "-5" as 5.
uint32_t Number(const Line& line, int32_t n, const char* what) {
  const std::string text = line.tokens.TokenText(n);
  const auto value = static_cast<uint32_t>(line.tokens.TokenNumber(n));
  const bool plain =
      text.find_first_not_of("0123456789 \t") == std::string::npos;
  if (!plain) {
    Warn(line, std::string(what) + " \"" + text + "\" is read as " +
                   std::to_string(value) +
                   ": only its digits count; write a whole number");
  }
  return value;
}

void ApplySilent(const Line& line) {
  line.settings.silentRun = true;
  std::puts("Performing Silent Run!");
}

void ApplySound(const Line& line) {
  const std::string value = text::AsciiUpper(line.tokens.TokenText(2));
  line.settings.soundEnabled = value != "OFF" && value != "FALSE";
  std::puts("Sound setting altered !");
  if (!value.empty() && value != "ON" && value != "OFF" && value != "TRUE" &&
      value != "FALSE") {
    Warn(line, "the sound value \"" + line.tokens.TokenText(2) +
                   "\" is read as on: only OFF or FALSE turn sounds off");
  }
}

void ApplyLock(const Line& line) {
  line.settings.lockWorkstation = true;
  std::puts("Locking Workstation Enabled!");
}

// The command is the whole text between the line's first "(" and its last
// ")": a shell command holds commas, quotes and parentheses of its own. A
// command wholly in double quotes loses them, as any value does.
void ApplyOnLockExecute(const Line& line) {
  const size_t open = line.text.find('(');
  const size_t close = line.text.rfind(')');
  std::string command;
  if (open != std::string::npos && close != std::string::npos && close > open) {
    command = Unquoted(
        text::TrimBlanks(line.text.substr(open + 1, close - open - 1)));
    const size_t after = line.text.find_first_not_of(" \t", close + 1);
    if (after != std::string::npos) {
      std::string ignored = "\"";
      ignored.append(line.text, after);
      ignored += "\" after the command's closing parenthesis is ignored";
      Warn(line, ignored);
    }
  } else if (open != std::string::npos) {
    command = Unquoted(text::TrimBlanks(line.text.substr(open + 1)));
    Warn(line,
         "ONLOCKEXECUTE( has no closing parenthesis; the command is the rest "
         "of the line");
  } else {
    // KEY,value: the old reading, up to the next comma.
    command = line.tokens.TokenText(2);
  }
  line.settings.onLockCommand = command;
  std::printf("Locking Command Enabled %s !\n",
              line.settings.onLockCommand.c_str());
  // An empty value is how a file says "no command"; a few characters are
  // more likely a slip.
  if (!command.empty() && command.size() < kShortestCommand) {
    Warn(line, "the command \"" + command + "\" is never run: a command " +
                   "needs at least " + std::to_string(kShortestCommand) +
                   " characters; write the whole command line");
  }
}

void ApplyMovementThreshold(const Line& line) {
  const uint32_t percent = Number(line, 2, "the threshold");
  std::printf("Movement Threshold set to %u %%!\n", percent);
  // A sum must exceed the threshold: at 100 % or more no frame can.
  if (percent >= 100) {
    Warn(line, "a threshold of " + std::to_string(percent) +
                   " % can never raise an alarm; " +
                   std::to_string(line.settings.movementThreshold) +
                   " % is used instead");
    return;
  }
  line.settings.movementThreshold = percent;
}

void ApplyRefreshTime(const Line& line) {
  // Signed on purpose: a digit run that wraps past 2^31 reads negative and
  // is refused like any other short interval.
  const auto refreshTimeMs =
      static_cast<int32_t>(Number(line, 2, "the refresh time"));
  if (refreshTimeMs < 5000) {
    std::puts(
        "Sorry but it is not a good idea to have a refresh rate less than "
        "5secs over HTTP :) ");
    return;
  }
  line.settings.refreshTimeMs = refreshTimeMs;
}

void ApplyServer(const Line& line) {
  line.settings.serverAddress = line.tokens.TokenText(2);
  line.settings.serverPort = line.tokens.TokenText(3);
  if (line.settings.serverPort.empty()) {
    Warn(line,
         "PORTHAVEN needs an address and a port apart, as "
         "PORTHAVEN(127.0.0.1,8080)");
  }
}

// MQTT(host,port): the broker that the alarm is published to. A line that
// cannot be read leaves MQTT off, said on standard error: the alarm itself
// never depends on it.
void ApplyMqtt(const Line& line) {
  // Read from the line itself: the tokenizer would skip an empty address
  // and take the port for it.
  const size_t open = line.text.find('(');
  const size_t close = line.text.rfind(')');
  const std::string values =
      open != std::string::npos && close != std::string::npos && close > open
          ? line.text.substr(open + 1, close - open - 1)
          : std::string();
  const size_t comma = values.find(',');
  const std::string host = Unquoted(text::TrimBlanks(values.substr(0, comma)));
  const std::string port =
      comma == std::string::npos
          ? ""
          : Unquoted(text::TrimBlanks(values.substr(comma + 1)));
  line.settings.mqttHost.clear();
  if (host.empty()) {
    Warn(line,
         "MQTT needs the broker's address, as MQTT(192.168.1.10,1883); "
         "MQTT stays off");
    return;
  }
  uint32_t number = 1883;
  if (!port.empty()) {
    const bool digits =
        port.size() <= 5 &&
        port.find_first_not_of("0123456789") == std::string::npos;
    number = digits ? static_cast<uint32_t>(std::stoul(port)) : 0;
    if (number == 0 || number > 65535) {
      Warn(line, "the MQTT port \"" + port +
                     "\" is not a port from 1 to 65535; MQTT stays off");
      return;
    }
  }
  line.settings.mqttHost = host;
  line.settings.mqttPort = static_cast<uint16_t>(number);
}

void ApplyVideoSize(const Line& line) {
  const uint32_t width = Number(line, 2, "the width");
  const uint32_t height = Number(line, 3, "the height");
  std::printf("Video Size set to %ux%u !\n", width, height);
  if (width == 0 || height == 0) {
    Warn(line,
         "a frame of " + std::to_string(width) + "x" + std::to_string(height) +
             " cannot be captured; write VIDEOSIZE(width,height); " +
             std::to_string(line.settings.captureWidth) + "x" +
             std::to_string(line.settings.captureHeight) + " is used instead");
    return;
  }
  line.settings.resolutionRequest = ResolutionRequest{width, height};
  line.settings.captureWidth = width;
  line.settings.captureHeight = height;
}

void ApplyVideoDevice(const Line& line) {
  const uint32_t device = Number(line, 2, "the device number");
  line.settings.deviceRequest = device;
  std::printf("Video Device to open is %u !\n", device);
}

struct Key {
  const char* name;
  void (*apply)(const Line&);
  // Values the key reads from the tokens; those beyond are ignored. The
  // command of ONLOCKEXECUTE is read from the line itself (-1).
  int32_t values;
};

// In the order in which a line's key is compared.
constexpr Key kKeys[] = {
    {"SILENT", ApplySilent, 0},
    {"SOUND", ApplySound, 1},
    {"LOCK", ApplyLock, 0},
    {"ONLOCKEXECUTE", ApplyOnLockExecute, -1},
    {"VIDEOMOVEMENTTHRESHOLD", ApplyMovementThreshold, 1},
    {"REFRESHTIME", ApplyRefreshTime, 1},
    {"PORTHAVEN", ApplyServer, 2},
    {"VIDEOSIZE", ApplyVideoSize, 2},
    {"VIDEODEVICE", ApplyVideoDevice, 1},
    {"MQTT", ApplyMqtt, 2},
};

// Values beyond those the key reads are ignored; a key without values is
// set by the line alone, whatever it says.
void WarnExtraValues(const Line& line, const Key& key, int32_t tokenCount) {
  if (key.values < 0 || tokenCount <= 1 + key.values) return;
  std::string extra;
  for (int32_t n = 2 + key.values; n <= tokenCount; ++n) {
    if (!extra.empty()) extra += ",";
    extra += line.tokens.TokenText(n);
  }
  if (key.values == 0) {
    Warn(line, std::string(key.name) + " takes no value; \"" + extra +
                   "\" is ignored and the line alone turns it on; remove "
                   "the line to leave it off");
    return;
  }
  Warn(line, std::string(key.name) + " takes " +
                 (key.values == 1 ? "one value" : "two values") + "; \"" +
                 extra + "\" is ignored");
}

// Blanks and tabs around a key are no part of it: an indented line is
// still a setting.
std::string KeyOf(const std::string& token) {
  return text::AsciiUpper(text::TrimBlanks(token));
}

// A line that is no setting and says nothing: blank, or a # comment.
bool IsQuiet(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  return first == std::string::npos || text[first] == '#';
}

// "A, B and C": the names of the keys, for a line that names none.
std::string KeyNames() {
  std::string names;
  const size_t count = std::size(kKeys);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) names += i + 1 < count ? ", " : " and ";
    names += kKeys[i].name;
  }
  return names;
}

void WarnUnknownKey(const Line& line, const std::string& text) {
  std::string shown = text.substr(0, 60);
  if (shown.size() < text.size()) shown += "...";
  const bool hasEquals = text.find('=') != std::string::npos;
  Warn(line, "\"" + shown + "\" is not a setting and is ignored; " +
                 (hasEquals ? "values go in parentheses, as "
                              "VIDEOMOVEMENTTHRESHOLD(3)"
                            : "the keys are " + KeyNames()));
}

}  // namespace

Status ReadSettingsFile(const std::string& fileName, SettingsLines& lines) {
  lines.clear();
  // Only a plain file of a sensible size is read: a pipe would block the
  // start for ever and a device could be endless.
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status link = fs::symlink_status(fileName, error);
  if (link.type() == fs::file_type::not_found) return Status::Ok();
  const fs::file_status status = fs::status(fileName, error);
  if (status.type() == fs::file_type::not_found) {
    return Status::Failure(fileName + " is a link to a file that is missing");
  }
  if (!error && status.type() != fs::file_type::regular) {
    return Status::Failure(fileName + " is not a plain file but " +
                           KindOf(status.type()));
  }
  if (!error && fs::file_size(fileName, error) > kMaxSettingsBytes && !error) {
    return Status::Failure(fileName + " is larger than 1 MB");
  }
  std::FILE* file = std::fopen(fileName.c_str(), "rb");
  if (file == nullptr) {
    return Status::Failure(fileName +
                           " cannot be read: " + std::strerror(errno));
  }
  bool atEnd = false;
  std::string line;
  while (!atEnd && lines.size() < kMaxSettingsLines) {
    atEnd = ReadLine(file, line);
    if (std::ferror(file)) break;
    // Windows editors start a UTF-8 file with a byte-order mark; it is no
    // part of the first key.
    if (lines.empty() && line.starts_with(kByteOrderMark)) {
      line.erase(0, kByteOrderMark.size());
    }
    lines.push_back(line);
  }
  const bool readError = std::ferror(file) != 0;
  const int readErrno = errno;
  std::fclose(file);
  if (readError) {
    lines.clear();
    return Status::Failure(fileName +
                           " cannot be read: " + std::strerror(readErrno));
  }
  for (const std::string& stored : lines) {
    if (stored.find('\0') != std::string::npos) {
      lines.clear();
      return Status::Failure(fileName +
                             " holds NUL bytes, so it is not plain text "
                             "(saved as UTF-16?)");
    }
  }
  return Status::Ok();
}

void ApplySettings(const SettingsLines& lines, MonitorSettings& settings) {
  LineTokenizer tokenizer;
  // Blanks around a value are no part of it, as around a key: a file
  // written "PORTHAVEN(127.0.0.1, 8080)" must not leave the web server off.
  tokenizer.SetBlanksIgnored(true);
  // Commas and parentheses separate; the equals sign of the default table
  // does not, and slot 5 keeps its closing parenthesis.
  tokenizer.SetDelimiter(0, ',');
  tokenizer.SetDelimiter(1, '(');
  tokenizer.SetDelimiter(2, ',');
  tokenizer.SetDelimiter(3, ')');
  tokenizer.SetDelimiter(4, '\n');

  // The line on which each key was last given.
  std::map<std::string, uint32_t> given;
  uint32_t number = 0;
  for (const std::string& text : lines) {
    ++number;
    const int32_t count = tokenizer.Parse(text);
    const std::string key = KeyOf(tokenizer.TokenText(1));
    const Line line{tokenizer, text, number, settings};
    bool known = false;
    for (const Key& candidate : kKeys) {
      if (key == candidate.name) {
        candidate.apply(line);
        WarnExtraValues(line, candidate, count);
        const auto earlier = given.find(key);
        if (earlier != given.end()) {
          Warn(line, key + " was given before, on line " +
                         std::to_string(earlier->second) +
                         "; this later line is used");
          earlier->second = number;
        } else {
          given.emplace(key, number);
        }
        known = true;
        break;
      }
    }
    if (!known && !IsQuiet(text)) WarnUnknownKey(line, text);
  }
}

}  // namespace oculix
