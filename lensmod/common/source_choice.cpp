#include "lensmod/common/source_choice.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "lensmod/common/source.h"
#include "text/ascii_text.h"

namespace lensmod {
namespace {

using oculix::text::EqualsIgnoringCase;

// Position of "://" after a scheme of letters, digits, '+', '-', '.', or
// npos. A Windows drive ("C:\clip.avi") has no "//" and stays a path.
size_t SchemeEnd(std::string_view text) {
  const size_t end = text.find("://");
  if (end == std::string_view::npos || end == 0) return std::string_view::npos;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) {
    return std::string_view::npos;
  }
  for (size_t i = 0; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
      return std::string_view::npos;
    }
  }
  return end;
}

}  // namespace

std::string HideCredentials(const std::string& url) {
  const size_t scheme = SchemeEnd(url);
  if (scheme == std::string::npos) return url;
  const size_t hostStart = scheme + 3;
  const size_t hostEnd = url.find_first_of("/?#", hostStart);
  const size_t at = url.rfind(
      '@', hostEnd == std::string::npos ? std::string::npos : hostEnd - 1);
  if (at == std::string::npos || at < hostStart) return url;
  return url.substr(0, hostStart) + "***" + url.substr(at);
}

SourceChoice ChooseSource(const char* setting, int device) {
  SourceChoice choice;
  const std::string_view text = setting == nullptr ? "" : setting;
  if (text.empty()) {
    choice.kind = SourceChoice::Kind::kDevice;
    choice.device = device;
    choice.label = CameraDeviceLabel(device);
  } else if (EqualsIgnoringCase(text, "demo")) {
    choice.kind = SourceChoice::Kind::kDemo;
    choice.label = "the demo scene";
  } else if (SchemeEnd(text) != std::string_view::npos) {
    choice.kind = SourceChoice::Kind::kUrl;
    choice.location = text;
    choice.label = HideCredentials(choice.location);
  } else {
    choice.kind = SourceChoice::Kind::kFile;
    choice.location = text;
    choice.label = choice.location;
  }
  return choice;
}

int64_t ChooseDemoPeriod(const char* seconds,
                         const std::function<void(const std::string&)>& say) {
  if (seconds == nullptr || *seconds == '\0') return 0;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(seconds, &end, 10);
  if (errno != 0 || *end != '\0' || value < 5 || value > 3600) {
    say("LENSMOD_DEMO_WALKS_EVERY=" + std::string(seconds) +
        " is not a whole number of seconds from 5 to 3600: the demo figure "
        "walks every 15 s");
    return 0;
  }
  return int64_t{value} * 1'000'000;
}

PaceSettings ChoosePace(const char* pace, const char* loop) {
  PaceSettings settings;
  settings.framePace = pace != nullptr && EqualsIgnoringCase(pace, "frame");
  settings.loop = loop == nullptr || std::string_view(loop) != "0";
  return settings;
}

}  // namespace lensmod
