// The live view: the frames shared with Porthaven while
// anyone watches (publish/live_share.h).
#include <filesystem>

#include "live/shared_frame.h"
#include "monitor/monitor.h"

namespace oculix {

void Monitor::PrepareLiveView() {
  live_.reset();
  if (state_.frameBuffer.empty()) return;
  std::string error;
  try {
    live_ = LiveShare::Open(platform_.Calls(), live::kSlotFromInstallation,
                            settings_.captureWidth, settings_.captureHeight,
                            &error);
  } catch (const std::bad_alloc&) {
    error = "no memory for its frames";
  }
  // Without the web server's folder there is nobody to share with, and the
  // page writer has told the operator already.
  if (!live_ && std::filesystem::is_directory("Porthaven")) {
    report_.Once("live view", "no live view (" + error +
                                  "); the snapshot page still works. Make "
                                  "the folder Porthaven writable");
  }
}

void Monitor::ShareFrame() {
  // Grey frames of a camera not there are no view of it: the viewer keeps
  // the last picture, or the stopped one.
  if (!live_ || !state_.pictureReal || !live_->Watched()) return;
  if (camera_.Lensmod_GetJpegFrame != nullptr) {
    const int32_t size = camera_.Lensmod_GetJpegFrame(
        live_->OwnJpegBuffer(), static_cast<int32_t>(live_->ownJpegCapacity()));
    if (size > 0) {
      live_->ShareOwnJpeg(static_cast<size_t>(size));
      return;
    }
  }
  live_->SharePixels(state_.frameBuffer.data());
}

void Monitor::ShareStoppedPicture() {
  if (live_) {
    IgnoreStatus(live_->ShareFile("stopped.jpg"),
                 "a missing stopped.jpg is told by the snapshot's copy of it");
  }
}

}  // namespace oculix
