// The live stream's side in the web server library: a response that sends
// a viewer the parts of a LiveFeed as they come, multipart/x-mixed-replace,
// for as long as the connection lasts.
//
// While the viewer has sent the newest part its connection is suspended
// (no thread, no polling); the feed wakes it. A viewer that stops reading
// holds its one part until the server's silence limit closes it.
//
// Called on the server's threads; the feed must outlive the server.
#pragma once

#include "porthaven/live_feed.h"

struct MHD_Connection;
struct MHD_Response;

namespace porthaven {

// The Content-Type of the stream.
std::string LiveContentType();

// A response streaming `feed` to `connection`; null when the library has
// no memory for it.
MHD_Response* MakeLiveResponse(MHD_Connection* connection, LiveFeed& feed);

// The feed's Wake: gives the viewer's connection back to the library.
void WakeLiveViewer(LiveViewer& viewer);

}  // namespace porthaven
