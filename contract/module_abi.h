// The binary contract between oculix and its two module libraries.
//
// Both modules export plain C functions with undecorated names; on Windows
// they use the standard calling convention (the callee removes its
// arguments). Arguments are 32-bit integers or a pointer; no C++ type or
// exception crosses this boundary. The loader includes this header to type
// its slots; the module sources include module_exports.h to define theirs.
#pragma once

#include <cstdint>

#include "contract/module_symbols.h"

#if defined(_WIN32)
#define OCULIX_MODULE_CALL __stdcall
#define OCULIX_MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define OCULIX_MODULE_CALL
#define OCULIX_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace oculix::abi {

// What each function does, by name (the lists with the parameters are in
// module_symbols.h).
//
// Camera module ("Lensmod"). Results are 1 for success, 0 for failure;
// oculix ignores them. Older cameras also export CopyDC, SaveSnap,
// GetVideoXY and GetUVideoXY; oculix neither binds nor needs them.
// - SnapShot: never called, but a camera module without it is refused.
// - GetVideoMemory: copies the newest frame, width * height * 3 bytes, RGB,
//   rows from the top.
// - Lensmod_SourceState: 1 when the frame the last FastSnap handed out is a
//   real picture of the source, 0 when it is the module's grey stand-in (no
//   picture yet, or the source lost); with 0, the source's own reason,
//   NUL-terminated, in at most `size` bytes of `reason`. A module without it
//   counts as always 1.
// - Lensmod_GetJpegFrame: copies the camera's own JPEG bytes of the frame
//   the last FastSnap handed out to `out` and returns their size; 0 when
//   that frame has no JPEG of the camera's own (the host encodes one),
//   -size when `capacity` is too small.
// - Lensmod_RecordClip: copies the camera's own compressed video of an
//   alarm, without decoding it, into the MP4 file `path` (written under
//   another name and renamed once complete): from a key frame at least
//   `beforeMs` before the call until `afterMs` after the last call naming
//   the same `path`, at most `longestMs` in all. A call naming the clip
//   under way extends it. 1 when the module records the clip, 0 when it
//   cannot (a camera without H.264 or H.265, or none received yet): the
//   host then makes the clip itself. A null `path` only asks: 1 when a clip
//   would be copied now (the host need not keep frames of its own for one).
//
// Motion module ("Motiscope"). `channel` selects an independent model;
// oculix uses channel 1. Results are 1 for success, 0 for a refusal:
// oculix does not arm on a module that refuses to start or refuses the
// frames, and raises the alarm when it does so once armed.
// - Motiscope_Get_Difference_Sum: the number of pixels that changed in the
//   last frame of `channel`.
// - Motiscope_Refusal: why the module's last failed call (InitMotiscope,
//   Motiscope_PassRawMem, Motiscope_Movement_Detection returning 0) failed,
//   NUL-terminated, in at most `size` bytes of `reason`; empty when it does
//   not know. 1 when it wrote the reason.

// The slot type of each function: NameFn.
#define OCULIX_SLOT_TYPE(need, result, name, parameters) \
  using name##Fn = result(OCULIX_MODULE_CALL*) parameters;
OCULIX_CAMERA_EXPORTS(OCULIX_SLOT_TYPE)
OCULIX_MOTION_EXPORTS(OCULIX_SLOT_TYPE)
#undef OCULIX_SLOT_TYPE

// How much the host needs a function (see module_symbols.h).
enum class Need { kStart, kFrame, kOptional };

}  // namespace oculix::abi
