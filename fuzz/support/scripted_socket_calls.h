// A camera connection that plays bytes given in advance instead of a
// network: the socket calls of the HTTP camera reader for its fuzz target.
// Connecting always succeeds, whatever is sent is taken, and the script's
// bytes arrive in reads of varying sizes until they run out, when the
// camera closes the connection.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzzing {

// `chunkSeed` varies how the bytes are cut into reads, so that every
// boundary (inside a header, a chunk size, a boundary line) is met.
void ScriptCamera(const uint8_t* bytes, std::size_t size, uint8_t chunkSeed);

}  // namespace fuzzing
