// Reads arbitrary bytes as "oculix.ini" and applies them, and checks what
// the rest of oculix relies on afterwards.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "publish/snapshot.h"
#include "settings/monitor_settings.h"
#include "settings/settings_file.h"

namespace {

using namespace oculix;

std::string folder;
std::string file;

void Check(bool condition) {
  if (!condition) std::abort();
}

void RemoveFile() {
  std::remove(file.c_str());
  rmdir(folder.c_str());
}

// The bytes as a text-mode read sees them: a carriage return in front of a
// line feed belongs to the line end.
std::string AsText(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      continue;
    }
    text += bytes[i];
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The settings step prints its lines; only the fuzzer's own report (on
  // standard error) is of interest.
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  const char* temp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(temp != nullptr ? temp : "/tmp") + "/oculix-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  folder = pattern;
  file = folder + "/oculix.ini";
  std::atexit(RemoveFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // A fresh file each time: rewriting one in place makes some file systems
  // flush it to disk on every close.
  std::remove(file.c_str());
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
    std::abort();
  }
  std::fclose(out);

  SettingsLines lines;
  const Status read = ReadSettingsFile(file, lines);
  // A file is refused only for NUL bytes here, and then nothing is kept.
  if (!read) {
    Check(lines.empty() && bytes.find('\0') != std::string::npos);
    return 0;
  }
  const uint32_t count = static_cast<uint32_t>(lines.size());

  // Nothing is lost but the line ends: the stored lines joined by line feeds
  // are the text itself, or its start once 100 lines are stored.
  Check(count >= 1 && count <= kMaxSettingsLines);
  std::string joined;
  for (uint32_t i = 0; i < count; ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  std::string text = AsText(bytes);
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  if (count < kMaxSettingsLines) {
    Check(joined == text);
  } else {
    Check(text.compare(0, joined.size(), joined) == 0);
  }

  MonitorSettings settings;
  ApplySettings(lines, settings);
  Check(settings.refreshTimeMs >= 5000);
  if (settings.resolutionRequest) {
    Check(settings.resolutionRequest->width == settings.captureWidth);
    Check(settings.resolutionRequest->height == settings.captureHeight);
  }
  return 0;
}
