#include "porthaven/live_stream.h"

#include <microhttpd.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace porthaven {
namespace {

// The library's buffer for each stream: one part goes out in a few of
// these.
constexpr std::size_t kStreamBlock = 32 * 1024;

struct Stream {
  LiveFeed* feed = nullptr;
  LiveViewer viewer;
};

ssize_t ReadStream(void* cls, std::uint64_t, char* buffer, std::size_t room) {
  auto* stream = static_cast<Stream*>(cls);
  LiveViewer& viewer = stream->viewer;
  if (!viewer.part || viewer.sent == viewer.part->bytes.size()) {
    auto next = stream->feed->NextFor(viewer, [&viewer] {
      MHD_suspend_connection(static_cast<MHD_Connection*>(viewer.connection));
    });
    // Nothing new: the connection waits, suspended, for the feed to wake
    // it; the library asks again then.
    if (!next) return 0;
    viewer.part = std::move(next);
    viewer.sent = 0;
  }
  const std::size_t count =
      std::min(room, viewer.part->bytes.size() - viewer.sent);
  std::memcpy(buffer, viewer.part->bytes.data() + viewer.sent, count);
  viewer.sent += count;
  return static_cast<ssize_t>(count);
}

void EndStream(void* cls) {
  auto* stream = static_cast<Stream*>(cls);
  stream->feed->Leave(stream->viewer);
  delete stream;
}

}  // namespace

std::string LiveContentType() {
  return std::string("multipart/x-mixed-replace; boundary=") + kLiveBoundary;
}

MHD_Response* MakeLiveResponse(MHD_Connection* connection, LiveFeed& feed) {
  auto* stream = new Stream;
  stream->feed = &feed;
  stream->viewer.connection = connection;
  MHD_Response* response = MHD_create_response_from_callback(
      MHD_SIZE_UNKNOWN, kStreamBlock, ReadStream, stream, EndStream);
  if (response == nullptr) {
    delete stream;
    return nullptr;
  }
  feed.Join(stream->viewer);
  return response;
}

void WakeLiveViewer(LiveViewer& viewer) {
  MHD_resume_connection(static_cast<MHD_Connection*>(viewer.connection));
}

}  // namespace porthaven
