// The module's C exports: a thin shell over one ChannelTable. Calls are
// serialised by one lock, and no exception crosses the boundary.
#include <cstdint>
#include <mutex>

#include "contract/module_abi.h"
#include "motiscope/channel_table.h"
#include "motiscope/kernel_select.h"
#include "motiscope/watch_mask.h"

namespace {

using oculix::motiscope::ChannelTable;

std::mutex tableLock;

ChannelTable& Table() {
  static ChannelTable table(oculix::motiscope::BestKernels());
  return table;
}

}  // namespace

OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL InitMotiscope(int32_t width,
                                                              int32_t height) {
  try {
    std::lock_guard lock(tableLock);
    const bool usable = Table().Open(width, height);
    Table().SetMask(oculix::motiscope::LoadWatchMask());
    return usable ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL CloseMotiscope() {
  try {
    std::lock_guard lock(tableLock);
    Table().Close();
    return 1;
  } catch (...) {
    return 0;
  }
}

OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL Motiscope_PassRawMem(
    int32_t channel, int32_t width, int32_t height, unsigned char* frame) {
  try {
    std::lock_guard lock(tableLock);
    return Table().Pass(channel, width, height, frame) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// `mode` is accepted and ignored: there is one kind of detection.
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL
Motiscope_Movement_Detection(int32_t channel, int32_t /*mode*/) {
  try {
    std::lock_guard lock(tableLock);
    return Table().Detect(channel) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

OCULIX_MODULE_EXPORT uint32_t OCULIX_MODULE_CALL
Motiscope_Get_Difference_Sum(int32_t channel) {
  try {
    std::lock_guard lock(tableLock);
    return Table().Sum(channel);
  } catch (...) {
    return 0;
  }
}
