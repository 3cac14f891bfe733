// The binary contract between oculix and its two module libraries.
//
// Both modules export plain C functions with undecorated names; on Windows
// they use the standard calling convention (the callee removes its
// arguments). Arguments are 32-bit integers or a pointer; no C++ type or
// exception crosses this boundary. The module sources include this header
// to define their exports, the loader to type its slots.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define OCULIX_MODULE_CALL __stdcall
#define OCULIX_MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define OCULIX_MODULE_CALL
#define OCULIX_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace oculix::abi {

// Camera module ("Lensmod"). Results are 1 for success, 0 for failure;
// oculix ignores them. Older cameras also export CopyDC, SaveSnap,
// GetVideoXY and GetUVideoXY; oculix neither binds nor needs them.
using InitCameraFn = int32_t(OCULIX_MODULE_CALL*)();
using UnInitCameraFn = int32_t(OCULIX_MODULE_CALL*)();
// Never called, but a camera module without it is refused.
using SnapShotFn = int32_t(OCULIX_MODULE_CALL*)();
using InitForSnapFn = int32_t(OCULIX_MODULE_CALL*)();
using FastSnapFn = int32_t(OCULIX_MODULE_CALL*)();
using UnInitForSnapFn = int32_t(OCULIX_MODULE_CALL*)();
// Copies the newest frame, width * height * 3 bytes, RGB, rows from the top.
using GetVideoMemoryFn = int32_t(OCULIX_MODULE_CALL*)(unsigned char* frame);
using SetDeviceNumberFn = int32_t(OCULIX_MODULE_CALL*)(int32_t device);
using SetDesiredResolutionFn = int32_t(OCULIX_MODULE_CALL*)(int32_t width,
                                                            int32_t height);
// Optional. 1 when the frame the last FastSnap handed out is a real picture
// of the source, 0 when it is the module's grey stand-in (no picture yet,
// or the source lost); with 0, the source's own reason, NUL-terminated, in
// at most `size` bytes of `reason`. A module without it counts as always 1.
using SourceStateFn = int32_t(OCULIX_MODULE_CALL*)(char* reason, int32_t size);
// Optional. Copies the camera's own JPEG bytes of the frame the last
// FastSnap handed out to `out` and returns their size; 0 when that frame has
// no JPEG of the camera's own (the host encodes one), -size when `capacity`
// is too small.
using GetJpegFrameFn = int32_t(OCULIX_MODULE_CALL*)(unsigned char* out,
                                                    int32_t capacity);
// Optional. Copies the camera's own compressed video of an alarm, without
// decoding it, into the MP4 file `path` (written under another name and
// renamed once complete): from a key frame at least `beforeMs` before the
// call until `afterMs` after the last call naming the same `path`, at most
// `longestMs` in all. A call naming the clip under way extends it. 1 when
// the module records the clip, 0 when it cannot (a camera without H.264 or
// H.265, or none received yet): the host then makes the clip itself. A
// null `path` only asks: 1 when a clip would be copied now (the host need
// not keep frames of its own for one).
using RecordClipFn = int32_t(OCULIX_MODULE_CALL*)(const char* path,
                                                  int32_t beforeMs,
                                                  int32_t afterMs,
                                                  int32_t longestMs);

// Motion module ("Motiscope"). `channel` selects an independent model;
// oculix uses channel 1. Results are 1 for success, 0 for a refusal:
// oculix does not arm on a module that refuses to start or refuses the
// frames, and raises the alarm when it does so once armed.
using InitMotiscopeFn = int32_t(OCULIX_MODULE_CALL*)(int32_t width,
                                                     int32_t height);
using CloseMotiscopeFn = int32_t(OCULIX_MODULE_CALL*)();
using PassRawMemFn = int32_t(OCULIX_MODULE_CALL*)(int32_t channel,
                                                  int32_t width, int32_t height,
                                                  unsigned char* frame);
using MovementDetectionFn = int32_t(OCULIX_MODULE_CALL*)(int32_t channel,
                                                         int32_t mode);
// Number of pixels that changed in the last frame of `channel`.
using GetDifferenceSumFn = uint32_t(OCULIX_MODULE_CALL*)(int32_t channel);
// Optional. Why the module's last failed call (InitMotiscope,
// Motiscope_PassRawMem, Motiscope_Movement_Detection returning 0) failed,
// NUL-terminated, in at most `size` bytes of `reason`; empty when it does
// not know. 1 when it wrote the reason.
using RefusalFn = int32_t(OCULIX_MODULE_CALL*)(char* reason, int32_t size);

}  // namespace oculix::abi
