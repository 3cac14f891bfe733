#include "fuzz/support/scripted_socket_calls.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "lensmod/http/socket_calls.h"

namespace fuzzing {
namespace {

struct Script {
  const uint8_t* bytes = nullptr;
  std::size_t size = 0;
  std::size_t at = 0;
  uint8_t seed = 0;
  unsigned reads = 0;
};

Script script;

// Read sizes from 1 byte to more than a read buffer holds.
std::size_t NextChunk() {
  static constexpr std::size_t kSizes[] = {1, 2, 7, 64, 1000, 4096, 70000};
  ++script.reads;
  return kSizes[(script.seed + script.reads * 5u) % std::size(kSizes)];
}

}  // namespace

void ScriptCamera(const uint8_t* bytes, std::size_t size, uint8_t chunkSeed) {
  script = Script{bytes, size, 0, chunkSeed, 0};
}

}  // namespace fuzzing

namespace lensmod::socket_calls {

void Acquire() {}
void Release() {}
std::string ResolveErrorText(int code) {
  return "resolve error " + std::to_string(code);
}
Handle StartConnect(const addrinfo&, int&) { return 3; }
int ConnectOutcome(Handle) { return 0; }
void SetNoDelay(Handle) {}
void SetReadLowWater(Handle, int) {}
void Close(Handle) {}
int Wait(Handle, bool, int, int&) { return 1; }

long Send(Handle, const char*, size_t size, bool&, int&) {
  return static_cast<long>(size);
}

long Receive(Handle, uint8_t* into, size_t capacity, bool&, int&) {
  using fuzzing::script;
  const std::size_t n =
      std::min({capacity, script.size - script.at, fuzzing::NextChunk()});
  if (n > 0) std::memcpy(into, script.bytes + script.at, n);
  script.at += n;
  return static_cast<long>(n);
}

std::string ErrorText(int code) { return std::strerror(code); }

}  // namespace lensmod::socket_calls
