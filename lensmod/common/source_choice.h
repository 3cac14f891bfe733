// Which source a camera opens: the LENSMOD_SOURCE setting when given, else
// the device request. Also the pacing and looping settings.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace lensmod {

struct SourceChoice {
  enum class Kind { kDevice, kFile, kUrl, kDemo };
  Kind kind = Kind::kDevice;
  std::string location;  // file path or URL; empty for the others
  int device = 0;
  std::string label;         // how messages name it, without credentials
  int64_t demoPeriodUs = 0;  // the demo's time between walks; 0: its own
};

// `setting` is the value of LENSMOD_SOURCE, or null when unset.
SourceChoice ChooseSource(const char* setting, int device);

// `url` with any user name and password replaced by "***".
std::string HideCredentials(const std::string& url);

struct PaceSettings {
  bool framePace = false;  // one new frame per take instead of real time
  bool loop = true;        // clips start again at their end
};

// `pace` and `loop` are the values of LENSMOD_PACE and LENSMOD_LOOP, or null.
PaceSettings ChoosePace(const char* pace, const char* loop);

// The demo figure's time between walks from LENSMOD_DEMO_WALKS_EVERY
// (whole seconds, 5 to 3600), or 0 for the scene's own when unset; a value
// out of that range is told through `say` and left at the scene's own.
int64_t ChooseDemoPeriod(const char* seconds,
                         const std::function<void(const std::string&)>& say);

}  // namespace lensmod
