#include "settings/settings_file.h"

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "settings/line_tokenizer.h"
#include "settings/monitor_settings.h"
#include "settings/text_utils.h"

namespace oculix {

namespace {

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
  const std::string value = ToUpperCopy(line.tokens.TokenText(2));
  line.settings.soundEnabled = value != "OFF" && value != "FALSE";
  std::puts("Sound setting altered !");
}

void ApplyLock(const Line& line) {
  line.settings.lockWorkstation = true;
  std::puts("Locking Workstation Enabled!");
}

void ApplyOnLockExecute(const Line& line) {
  const std::string& command = line.settings.onLockCommand =
      line.tokens.TokenText(2);
  std::printf("Locking Command Enabled %s !\n", command.c_str());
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
};

// In the order in which a line's key is compared.
constexpr Key kKeys[] = {
    {"SILENT", ApplySilent},
    {"SOUND", ApplySound},
    {"LOCK", ApplyLock},
    {"ONLOCKEXECUTE", ApplyOnLockExecute},
    {"VIDEOMOVEMENTTHRESHOLD", ApplyMovementThreshold},
    {"REFRESHTIME", ApplyRefreshTime},
    {"PORTHAVEN", ApplyServer},
    {"VIDEOSIZE", ApplyVideoSize},
    {"VIDEODEVICE", ApplyVideoDevice},
};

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
                            : "the keys are " + KeyNames() +
                                  ", without blanks around them"));
}

}  // namespace

SettingsLines ReadSettingsFile(const std::string& fileName) {
  SettingsLines lines;
  // Only a plain file of a sensible size is read: a pipe would block the
  // start for ever and a device could be endless.
  std::error_code error;
  const auto status = std::filesystem::status(fileName, error);
  if (status.type() == std::filesystem::file_type::not_found) return lines;
  if (!error && status.type() != std::filesystem::file_type::regular) {
    std::fprintf(stderr,
                 "oculix: %s is not a plain file and is not read; the "
                 "built-in settings are used\n",
                 fileName.c_str());
    return lines;
  }
  if (!error &&
      std::filesystem::file_size(fileName, error) > kMaxSettingsBytes &&
      !error) {
    std::fprintf(stderr,
                 "oculix: %s is larger than 1 MB and is not read; the "
                 "built-in settings are used\n",
                 fileName.c_str());
    return lines;
  }
  std::FILE* file = std::fopen(fileName.c_str(), "rb");
  if (file == nullptr) return lines;
  bool atEnd = false;
  std::string line;
  while (!atEnd && lines.size() < kMaxSettingsLines) {
    atEnd = ReadLine(file, line);
    // A read error ends the reading; the broken line is not stored.
    if (std::ferror(file)) break;
    lines.push_back(line);
  }
  std::fclose(file);
  return lines;
}

void ApplySettings(const SettingsLines& lines, MonitorSettings& settings) {
  LineTokenizer tokenizer;
  // Commas and parentheses separate; the equals sign of the default table
  // does not, and slot 5 keeps its closing parenthesis.
  tokenizer.SetDelimiter(0, ',');
  tokenizer.SetDelimiter(1, '(');
  tokenizer.SetDelimiter(2, ',');
  tokenizer.SetDelimiter(3, ')');
  tokenizer.SetDelimiter(4, '\n');

  uint32_t number = 0;
  for (const std::string& text : lines) {
    ++number;
    tokenizer.Parse(text);
    const std::string key = ToUpperCopy(tokenizer.TokenText(1));
    const Line line{tokenizer, number, settings};
    bool known = false;
    for (const Key& candidate : kKeys) {
      if (key == candidate.name) {
        candidate.apply(line);
        known = true;
        break;
      }
    }
    if (!known && !IsQuiet(text)) WarnUnknownKey(line, text);
  }
}

}  // namespace oculix
