// The entry of oculix: start-up, the run, and the three shutdown tails.
#pragma once

#include <cstdint>

namespace oculix {

// Runs oculix once and returns its exit code.
int RunOculix();

// Starts "Porthaven/Porthaven ADDRESS PORT" in its own folder.
void StartWebServer();

// Allocates the frame buffer; null when the size cannot be had.
unsigned char* AllocateFrameBuffer(uint32_t width, uint32_t height);
// (width * percentage * height) / 100 in unsigned 32-bit arithmetic.
uint32_t AbsoluteThreshold(uint32_t width, uint32_t height,
                           uint32_t percentage);

}  // namespace oculix
