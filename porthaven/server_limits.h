// The web server's bounds, in one place: the server applies them, its
// connection guard keeps the connection and deadline ones, and the tests
// start servers with smaller ones.
#pragma once

#include <cstddef>
#include <cstdint>

namespace porthaven {

struct ServerLimits {
  struct Connections {
    // At most this many at once: each costs memory, no thread.
    static constexpr std::size_t kMost = 4096;
    // At once, all clients together; 0: as many as the open-file limit
    // allows, at most kMost.
    std::size_t capacity = 0;
    // An address holding this many gets no more.
    std::size_t perAddress = 1024;
  };
  struct Requests {
    // A request's line and headers must be complete within this time from
    // the moment its connection opened or its previous response was done.
    std::uint64_t headerDeadlineMs = 10000;
    // Request line and headers, with room for the library's own
    // bookkeeping; nothing served needs more. Bigger requests are refused.
    std::size_t headerBytes = 16 * 1024;
    // A connection silent this long (idle between requests, or stalled
    // inside one) is closed.
    unsigned silenceSeconds = 4;
  };
  Connections connections;
  Requests requests;
};

}  // namespace porthaven
