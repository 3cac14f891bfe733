/*
 * Moves frames from the shared slot to the viewers through one shared part, latest_. Run calls
 * Poll on the feed's own thread; Poll takes a new frame, builds its part and wakes the waiting
 * viewers that are due, and each of them comes back through NextFor for the part. The buffer
 * frame_ is used without the lock, so Poll must not run twice at once. The set holds plain
 * pointers, so a viewer must leave before it is destroyed.
 */
#include "porthaven/live_feed.h"

#include <chrono>
#include <string>

#include "live/huffman_tables.h"

namespace porthaven {

std::unique_ptr<LiveFeed> LiveFeed::Open(const std::string& slotPath,
                                         Clock clock, Wake wake,
                                         std::string* error, bool polling) {
  auto slot = oculix::live::SharedFrame::Open(slotPath, error);
  if (!slot) return nullptr;
  std::unique_ptr<LiveFeed> feed(
      new LiveFeed(std::move(slot), std::move(clock), std::move(wake)));
  // Whoever counted before (a Porthaven that was killed) counts no more.
  feed->slot_->SetWatchers(0);
  // Started last, since the thread uses the lock, the slot and the viewers at once.
  if (polling) feed->poller_ = std::thread(&LiveFeed::Run, feed.get());
  return feed;
}

LiveFeed::LiveFeed(std::unique_ptr<oculix::live::SharedFrame> slot, Clock clock,
                   Wake wake)
    : slot_(std::move(slot)),
      clock_(std::move(clock)),
      wake_(std::move(wake)) {}

// The flag is set under the lock, so Run cannot miss it between testing it and going to sleep. The
// thread is joined before the members it uses are destroyed; without polling there is none to
// join.
LiveFeed::~LiveFeed() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (poller_.joinable()) poller_.join();
  slot_->SetWatchers(0);
}

void LiveFeed::Join(LiveViewer& viewer) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    viewers_.insert(&viewer);
    // Written under the lock, so that counts from viewers coming and going at once reach the slot
    // in order.
    slot_->SetWatchers(static_cast<std::uint32_t>(viewers_.size()));
  }
  changed_.notify_all();
}

void LiveFeed::Leave(LiveViewer& viewer) {
  std::lock_guard<std::mutex> lock(mutex_);
  viewers_.erase(&viewer);
  slot_->SetWatchers(static_cast<std::uint32_t>(viewers_.size()));
}

std::size_t LiveFeed::viewers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return viewers_.size();
}

std::shared_ptr<const LivePart> LiveFeed::NextFor(LiveViewer& viewer,
                                                  const Suspend& suspend) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t now = clock_();
  if (latest_ && (latest_->generation != viewer.generation ||
                  now - viewer.handedAtMs >= kRepeatMs)) {
    viewer.generation = latest_->generation;
    viewer.handedAtMs = now;
    return latest_;
  }
  // Marked and suspended within one hold of the lock, so Poll cannot wake the viewer before it is
  // suspended.
  viewer.waiting = true;
  suspend();
  return nullptr;
}

std::shared_ptr<const LivePart> LiveFeed::MakePart(
    std::uint64_t generation) const {
  const std::vector<std::uint8_t> jpeg =
      oculix::live::WithHuffmanTables(frame_);
  // The length is that of the JPEG with its tables put in, so the head can only be written after
  // them. It leaves out the final line end, for which the reserve below adds 2.
  const std::string head = std::string("--") + kLiveBoundary +
                           "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                           std::to_string(jpeg.size()) + "\r\n\r\n";
  auto part = std::make_shared<LivePart>();
  part->generation = generation;
  part->bytes.reserve(head.size() + jpeg.size() + 2);
  part->bytes.insert(part->bytes.end(), head.begin(), head.end());
  part->bytes.insert(part->bytes.end(), jpeg.begin(), jpeg.end());
  part->bytes.push_back('\r');
  part->bytes.push_back('\n');
  return part;
}

void LiveFeed::Poll() {
  std::uint64_t known = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (latest_) known = latest_->generation;
  }
  // The copy and the part are made outside the lock: viewers go on
  // meanwhile.
  std::shared_ptr<const LivePart> fresh;
  std::uint64_t generation = 0, stampUs = 0;
  // When Read fails, latest_ stays as it was and the next Poll tries again, because the
  // generations still differ.
  if (slot_->generation() != known &&
      slot_->Read(frame_, generation, stampUs)) {
    fresh = MakePart(generation);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (fresh) latest_ = std::move(fresh);
  if (!latest_) return;
  const std::uint64_t now = clock_();
  for (LiveViewer* viewer : viewers_) {
    if (!viewer->waiting) continue;
    if (viewer->generation != latest_->generation ||
        now - viewer->handedAtMs >= kRepeatMs) {
      // Cleared first, so one suspension gets one wake; NextFor sets it again if the viewer has to
      // wait once more.
      viewer->waiting = false;
      wake_(*viewer);
    }
  }
}

void LiveFeed::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Nobody watching: nothing to do until someone comes.
    changed_.wait(lock, [this] { return stopping_ || !viewers_.empty(); });
    if (stopping_) return;
    // Poll takes the same lock itself, and the mutex is not recursive.
    lock.unlock();
    Poll();
    lock.lock();
    // Only stopping_ cuts this pause short; a viewer that joins meanwhile waits for the next
    // round.
    changed_.wait_for(lock, std::chrono::milliseconds(kPollMs),
                      [this] { return stopping_; });
  }
}

}  // namespace porthaven
