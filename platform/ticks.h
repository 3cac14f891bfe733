// Ticks: unsigned 32-bit milliseconds (Platform::TickMs) that wrap after
// 49.7 days. Every comparison of two ticks goes through these, written on
// differences, never on sums: `last + interval < now` stops the snapshot,
// the beeps and the hold-off for up to 49 days after the wrap.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>

namespace oculix {

// Milliseconds from `then` to `now`, where `then` is not after `now`
// (less than 49.7 days before it).
constexpr uint32_t TicksSince(uint32_t then, uint32_t now) {
  return now - then;
}

// True when more than `interval` milliseconds lie between `last` and `now`.
constexpr bool IntervalPassed(uint32_t last, uint32_t interval, uint32_t now) {
  return TicksSince(last, now) > interval;
}

// Signed milliseconds from `reference` to `tick`, for two ticks that may
// lie either way round (a frame's tick against a deadline), less than
// 2^31 ms (24.8 days) apart.
constexpr int32_t TickOffset(uint32_t tick, uint32_t reference) {
  return static_cast<int32_t>(tick - reference);
}

}  // namespace oculix
