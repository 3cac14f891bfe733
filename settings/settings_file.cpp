#include "settings/settings_file.h"

#include <cstdio>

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

void ApplySilent(const LineTokenizer&, MonitorSettings& settings) {
  settings.silentRun = true;
  std::puts("Performing Silent Run!");
}

void ApplySound(const LineTokenizer& line, MonitorSettings& settings) {
  const std::string value = ToUpperCopy(line.TokenText(2));
  settings.soundEnabled = value != "OFF" && value != "FALSE";
  std::puts("Sound setting altered !");
}

void ApplyLock(const LineTokenizer&, MonitorSettings& settings) {
  settings.lockWorkstation = true;
  std::puts("Locking Workstation Enabled!");
}

void ApplyOnLockExecute(const LineTokenizer& line, MonitorSettings& settings) {
  settings.onLockCommand = line.TokenText(2);
  std::printf("Locking Command Enabled %s !\n", settings.onLockCommand.c_str());
}

void ApplyMovementThreshold(const LineTokenizer& line,
                            MonitorSettings& settings) {
  settings.movementThreshold = static_cast<uint32_t>(line.TokenNumber(2));
  std::printf("Movement Threshold set to %u %%!\n", settings.movementThreshold);
}

void ApplyRefreshTime(const LineTokenizer& line, MonitorSettings& settings) {
  // Signed on purpose: a digit run that wraps past 2^31 reads negative and
  // is refused like any other short interval.
  const int32_t refreshTimeMs = line.TokenNumber(2);
  if (refreshTimeMs < 5000) {
    std::puts(
        "Sorry but it is not a good idea to have a refresh rate less than "
        "5secs over HTTP :) ");
    return;
  }
  settings.refreshTimeMs = refreshTimeMs;
}

void ApplyServer(const LineTokenizer& line, MonitorSettings& settings) {
  settings.serverAddress = line.TokenText(2);
  settings.serverPort = line.TokenText(3);
}

void ApplyVideoSize(const LineTokenizer& line, MonitorSettings& settings) {
  const auto width = static_cast<uint32_t>(line.TokenNumber(2));
  const auto height = static_cast<uint32_t>(line.TokenNumber(3));
  settings.resolutionRequest = ResolutionRequest{width, height};
  settings.captureWidth = width;
  settings.captureHeight = height;
  std::printf("Video Size set to %ux%u !\n", settings.captureWidth,
              settings.captureHeight);
}

void ApplyVideoDevice(const LineTokenizer& line, MonitorSettings& settings) {
  const auto device = static_cast<uint32_t>(line.TokenNumber(2));
  settings.deviceRequest = device;
  std::printf("Video Device to open is %u !\n", device);
}

struct Key {
  const char* name;
  void (*apply)(const LineTokenizer&, MonitorSettings&);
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

}  // namespace

SettingsLines ReadSettingsFile(const std::string& fileName) {
  SettingsLines lines;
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

  for (const std::string& line : lines) {
    tokenizer.Parse(line);
    const std::string key = ToUpperCopy(tokenizer.TokenText(1));
    for (const Key& candidate : kKeys) {
      if (key == candidate.name) {
        candidate.apply(tokenizer, settings);
        break;
      }
    }
  }
}

}  // namespace oculix
