// SystemCalls: the file writes, renames and removals of oculix's writers,
// and the start of their worker threads, as one small interface the
// Platform hands out, so that a test can make any of them fail the way a
// full or read-only disk, or a system out of threads, does.
//
// Each failure carries its StatusCode and the system's words, without the
// path: the caller says what it was doing. Safe on any thread, as far as
// the operations on distinct files are.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "platform/status.h"

namespace oculix {

class SystemCalls {
 public:
  virtual ~SystemCalls() = default;

  // Opens `path` with the fopen `mode`; the stream is the caller's, to be
  // handed back to Close. Null, with the reason in `failure`, when it
  // cannot be opened (a missing or read-only folder, say).
  virtual std::FILE* Open(const std::string& path, const char* mode,
                          Status& failure) = 0;
  // Writes out and closes `file`, opened by Open as `path`; the stream is
  // gone afterwards whatever the outcome. A failure says what the flush or
  // the close met (a full disk), or an earlier failed write of the stream.
  virtual Status Close(std::FILE* file, const std::string& path) = 0;
  // Moves `from` over `to`, replacing it; a reader of `to` sees the old
  // file or the new one.
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  // Removes the file `path`; one that is not there is no failure.
  virtual Status Remove(const std::string& path) = 0;

  // Starts `body` on `thread`, which must not be running. A failure (the
  // system's limit of threads, say) leaves `thread` empty.
  virtual Status StartThread(std::thread& thread,
                             std::function<void()> body) = 0;
};

// The system's own, for the platforms and for code that has no Platform
// at hand (oculixstop). Created on first use and never destroyed.
SystemCalls& NativeSystemCalls();

// The failure of a C runtime call that set `errorNumber` (errno), with its
// StatusCode; one table for both systems, as their C runtimes share it.
Status ErrnoFailure(int errorNumber);

}  // namespace oculix
