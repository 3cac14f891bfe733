// The pages viewers see: the live page and view, and the stopped picture.
#include <utility>

#include "monitor/monitor.h"
#include "platform/platform_names.h"
#include "publish/live_page.h"
#include "publish/live_view_page.h"

namespace oculix {

void Monitor::ShowStoppedPicture() {
  report_.Outcome("stopped picture",
                  platform_.CopyFileOver("stopped.jpg", names::kSnapshotPath),
                  "cannot show that the monitor stopped",
                  "viewers still see the last picture");
  ShareStoppedPicture();
}

// Both writes are tried even if the first fails, each reported under its own kind.
void Monitor::WritePage(bool alarm) {
  const std::pair<bool, bool> shows{alarm, state_.armed};
  if (pagesShow_ == shows) return;
  // Forgotten before writing, as a failure may leave the two pages showing different states. Say
  // they show {false, true}, and an alarm reaches the live page but not the live view: with the
  // old pair kept, the next call with {false, true} would return early and leave the alarm on the
  // live page.
  pagesShow_.reset();
  const Status page =
      WriteLivePage(platform_.Calls(), alarm, settings_.refreshTimeMs);
  report_.Outcome("page", page, "cannot write the live page",
                  alarm ? "viewers do not see the alarm; make "
                          "Porthaven/public_html writable"
                        : "make Porthaven/public_html writable");
  // The live view's page, and its alarm state: one kind, one folder.
  Status live = WriteLiveViewPage(platform_.Calls());
  // Skipped when the page failed, so `live` keeps that first reason.
  if (live) live = WriteLiveState(platform_.Calls(), alarm, state_.armed);
  report_.Outcome("live view page", live, "cannot write the live view",
                  alarm ? "live viewers do not see the alarm; make "
                          "Porthaven/public_html writable"
                        : "make Porthaven/public_html writable");
  // Set only after full success, so a failed write is retried at the next call.
  if (page && live) pagesShow_ = shows;
}

}  // namespace oculix
