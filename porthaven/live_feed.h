// LiveFeed: Porthaven's side of the live view. Reads the frames oculix
// shares (live/shared_frame.h), makes each one once into a part of the
// multipart stream, Huffman tables put in where the camera left them out,
// and hands every viewer the newest part: a slow viewer skips frames, and
// holds at most the one part it is sending.
//
// A viewer that has sent the newest part waits (the server suspends its
// connection) and is woken when a new frame comes, or after kRepeatMs
// without one, to send the last part again: a stopped camera's viewers
// keep their connection and their picture. The number of viewers goes into
// the slot, where oculix reads whether anyone watches.
//
// Thread-safe. A thread polls the slot while anyone watches; with nobody
// watching it sleeps. Wake is called with the feed's lock held, and must
// only hand the viewer back to the server's loop.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "live/shared_frame.h"

namespace porthaven {

inline constexpr const char* kLiveStreamName = "live.mjpg";
inline constexpr const char* kLiveBoundary = "oculixframe";

struct LivePart {
  std::uint64_t generation = 0;
  // "--boundary", the part's headers with its Content-Length, the JPEG and
  // the line end before the next boundary.
  std::vector<std::uint8_t> bytes;
};

// One viewer, kept by the server for the life of its connection.
struct LiveViewer {
  void* connection = nullptr;            // the server's, for Wake
  std::shared_ptr<const LivePart> part;  // being sent
  std::size_t sent = 0;                  // bytes of `part` sent
  // Guarded by the feed's lock:
  std::uint64_t generation = 0;  // of the last part handed out
  std::uint64_t handedAtMs = 0;
  bool waiting = false;
};

class LiveFeed final {
 public:
  using Clock = std::function<std::uint64_t()>;  // milliseconds
  using Wake = std::function<void(LiveViewer&)>;
  using Suspend = std::function<void()>;

  // A viewer of a camera that sends nothing new gets its last part again
  // this often: no proxy, browser or server cuts it for silence.
  static constexpr std::uint64_t kRepeatMs = 2000;
  // How often the slot is looked at while anyone watches.
  static constexpr unsigned kPollMs = 5;

  // Opens the slot at `slotPath`; null with the reason in `error`. With
  // `polling` false no thread runs, and Poll is the caller's (tests).
  static std::unique_ptr<LiveFeed> Open(const std::string& slotPath,
                                        Clock clock, Wake wake,
                                        std::string* error,
                                        bool polling = true);
  ~LiveFeed();
  LiveFeed(const LiveFeed&) = delete;
  LiveFeed& operator=(const LiveFeed&) = delete;

  void Join(LiveViewer& viewer);
  void Leave(LiveViewer& viewer);
  // The part `viewer` sends next: the newest when it has not had it, or
  // the last one again after kRepeatMs. Otherwise null, after calling
  // `suspend` (under the lock, so that no frame slips by before the viewer
  // waits): the viewer is woken later.
  std::shared_ptr<const LivePart> NextFor(LiveViewer& viewer,
                                          const Suspend& suspend);

  // Takes a new frame from the slot and wakes the viewers due; the
  // thread's work.
  void Poll();

  std::size_t viewers() const;

 private:
  LiveFeed(std::unique_ptr<oculix::live::SharedFrame> slot, Clock clock,
           Wake wake);
  void Run();
  std::shared_ptr<const LivePart> MakePart(std::uint64_t generation) const;

  const std::unique_ptr<oculix::live::SharedFrame> slot_;
  const Clock clock_;
  const Wake wake_;
  std::vector<std::uint8_t> frame_;  // Poll's buffer

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::set<LiveViewer*> viewers_;           // guarded by mutex_
  std::shared_ptr<const LivePart> latest_;  // guarded by mutex_
  bool stopping_ = false;                   // guarded by mutex_
  std::thread poller_;
};

}  // namespace porthaven
