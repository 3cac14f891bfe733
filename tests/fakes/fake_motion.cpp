// A scriptable motion module for tests. Each export logs its call.
//
// The difference sums come from FAKE_SUMS_FILE when set (its number is read
// at every call, so a test can change it while oculix runs), else from the
// script FAKE_SUMS: comma-separated entries "value" or "value*count", read
// one per call of Motiscope_Get_Difference_Sum; the last entry repeats.
// The results of Motiscope_PassRawMem come from the script FAKE_PASSES
// (entries 1 or 0 as above; all 1 when unset), that of InitMotiscope from
// FAKE_INIT (one entry per call; 1 when unset), and the reason of a
// refusal, given by Motiscope_Refusal, from FAKE_REFUSAL.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "contract/module_exports.h"
#include "tests/fakes/fake_log.h"
#include "tests/fakes/fake_script.h"

namespace {

std::vector<uint32_t> script;
size_t next = 0;
std::vector<int32_t> passes;
size_t nextPass = 0;
std::vector<int32_t> inits;
size_t nextInit = 0;
bool resultsRead = false;
bool scriptRead = false;
// Between InitMotiscope and CloseMotiscope. Starting the model again while
// open goes on with the script, as the sums of one scene go on.
bool modelOpen = false;

void ReadScript() {
  script.clear();
  next = 0;
  scriptRead = true;
  const char* text = std::getenv("FAKE_SUMS");
  if (text == nullptr) return;
  script = ExpandScript<uint32_t>(text, [](const std::string& value) {
    return static_cast<uint32_t>(std::stoul(value));
  });
}

std::vector<int32_t> ResultScript(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || text[0] == '\0') return {1};
  return ExpandScript<int32_t>(text, [](const std::string& value) {
    return static_cast<int32_t>(std::stol(value));
  });
}

void ReadResults() {
  passes = ResultScript("FAKE_PASSES");
  inits = ResultScript("FAKE_INIT");
  nextPass = nextInit = 0;
  resultsRead = true;
}

int32_t NextResult(std::vector<int32_t>& results, size_t& at) {
  if (!resultsRead) ReadResults();
  const int32_t value = results[at < results.size() ? at : results.size() - 1];
  ++at;
  return value;
}

[[maybe_unused]] uint32_t NextSum() {  // unused where its export is left out
  if (const char* path = std::getenv("FAKE_SUMS_FILE")) {
    std::ifstream file(path);
    uint32_t value = 0;
    file >> value;
    return value;
  }
  if (!scriptRead) ReadScript();
  if (script.empty()) return 0;
  const uint32_t value =
      script[next < script.size() ? next : script.size() - 1];
  ++next;
  return value;
}

}  // namespace

#ifndef OMIT_InitMotiscope
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL InitMotiscope(int32_t width,
                                                              int32_t height) {
  FakeLog("InitMotiscope %d %d", width, height);
  if (!modelOpen) {
    ReadScript();
    ReadResults();
  }
  modelOpen = true;
  return NextResult(inits, nextInit);
}
#endif
#ifndef OMIT_CloseMotiscope
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL CloseMotiscope() {
  FakeLog("CloseMotiscope");
  modelOpen = false;
  return 1;
}
#endif
#ifndef OMIT_Motiscope_PassRawMem
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL Motiscope_PassRawMem(
    int32_t channel, int32_t width, int32_t height, unsigned char* frame) {
  FakeLog("Motiscope_PassRawMem %d %d %d %s", channel, width, height,
          frame != nullptr ? "frame" : "null");
  return NextResult(passes, nextPass);
}
#endif
#ifndef OMIT_Motiscope_Movement_Detection
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL
Motiscope_Movement_Detection(int32_t channel, int32_t mode) {
  FakeLog("Motiscope_Movement_Detection %d %d", channel, mode);
  return 1;
}
#endif
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL
Motiscope_Refusal(char* reason, int32_t size) {
  const char* text = std::getenv("FAKE_REFUSAL");
  if (text == nullptr || size < 1) return 0;
  std::snprintf(reason, static_cast<size_t>(size), "%s", text);
  return 1;
}
#ifndef OMIT_Motiscope_Get_Difference_Sum
OCULIX_MODULE_EXPORT uint32_t OCULIX_MODULE_CALL
Motiscope_Get_Difference_Sum(int32_t channel) {
  const uint32_t sum = NextSum();
  FakeLog("Motiscope_Get_Difference_Sum %d = %u", channel, sum);
  return sum;
}
#endif
