// The analysis runs once a frame for every camera; it must not allocate
// once its model is made. This file replaces the global operator new of the
// test program to count the allocations made while a frame is analysed.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <span>
#include <vector>

#include "motiscope/kernel_select.h"
#include "motiscope/motion_model.h"
#include "motiscope/testing/allocation_watch.h"
#include "motiscope/testing/synthetic_scene.h"

namespace {

// Counting is switched on for one thread at a time, around the calls under
// test only: the test framework allocates freely.
thread_local bool counting = false;
thread_local size_t allocations = 0;
thread_local bool watching = false;
thread_local size_t largest = 0;

void* Allocate(size_t size, size_t alignment) {
  if (counting) ++allocations;
  if (watching && size > largest) largest = size;
  if (size == 0) size = 1;
  void* at = alignment <= alignof(std::max_align_t)
                 ? std::malloc(size)
                 : std::aligned_alloc(
                       alignment, (size + alignment - 1) & ~(alignment - 1));
  if (at == nullptr) throw std::bad_alloc();
  return at;
}

}  // namespace

void* operator new(size_t size) { return Allocate(size, 0); }
void* operator new[](size_t size) { return Allocate(size, 0); }
void* operator new(size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<size_t>(alignment));
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size, 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size, 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* at) noexcept { std::free(at); }
void operator delete[](void* at) noexcept { std::free(at); }
void operator delete(void* at, size_t) noexcept { std::free(at); }
void operator delete[](void* at, size_t) noexcept { std::free(at); }
void operator delete(void* at, std::align_val_t) noexcept { std::free(at); }
void operator delete[](void* at, std::align_val_t) noexcept { std::free(at); }
void operator delete(void* at, size_t, std::align_val_t) noexcept {
  std::free(at);
}
void operator delete[](void* at, size_t, std::align_val_t) noexcept {
  std::free(at);
}

namespace oculix::motiscope {

void testing::StartAllocationWatch() {
  largest = 0;
  watching = true;
}

size_t testing::StopAllocationWatch() {
  watching = false;
  return largest;
}

namespace {

using testing::SceneObject;
using testing::SyntheticScene;
using testing::Weather;

// The counter itself must see an allocation, or a zero below proves nothing.
TEST(Allocations, CounterSeesAnAllocation) {
  counting = true;
  allocations = 0;
  auto* probe = new std::vector<int>(100);
  counting = false;
  delete probe;
  EXPECT_EQ(allocations, 2u);
}

// Past the seed, frame after frame: calm, wind in the leaves, a person
// walking, a frame-wide brightness change, an epoch of the model's clock
// and the end of settling, watched wholly or through a mask, with every
// table of row steps this processor runs.
TEST(Allocations, AnalysingFramesAllocatesNothing) {
  const int width = 320, height = 240;
  SyntheticScene scene({width, height, 4.0, 0, 9, false, true});
  // Frames are rendered before counting: rendering may allocate.
  std::vector<std::vector<uint8_t>> frames;
  SceneObject person = testing::ObjectCovering(scene, 0.05, 0, 140);
  for (int i = 0; i < 24; ++i) {
    Weather weather;
    weather.leafSway = i % 2 == 0 ? 3.0 : 0.0;
    person.x = 12 * i;
    const SceneObject objects[] = {person};
    const std::span<const SceneObject> shown =
        i < 12 ? std::span<const SceneObject>() : objects;
    frames.push_back(scene.Render(i % 8 == 7 ? 1.2 : 1.0, shown, weather));
  }
  std::vector<uint8_t> watch(static_cast<size_t>(width) * height, 1);
  for (size_t at = 0; at < watch.size(); at += 3) watch[at] = 0;
  for (const RowKernels* kernels : AvailableKernels()) {
    for (bool masked : {false, true}) {
      MotionModel model;
      ResetModel(model, width, height);
      if (masked) SetWatchMask(model, watch);
      uint32_t nowMs = 0xFFFF0000;  // the clock wraps on the way
      uint64_t changed = 0;
      counting = true;
      allocations = 0;
      // 50 seconds at 10 frames a second: settling ends, two epochs pass.
      for (int i = 0; i < 500; ++i) {
        changed += AnalyseFrame(model, frames[i % frames.size()].data(),
                                *kernels, nowMs += 100);
      }
      counting = false;
      EXPECT_EQ(allocations, 0u) << kernels->name << (masked ? ", masked" : "");
      EXPECT_GT(changed, 0u) << kernels->name;
    }
  }
}

}  // namespace
}  // namespace oculix::motiscope
