// The module contract's functions, listed once. Everything that names them
// (the slot types, the declarations the modules define, the loader's
// tables and checks, the libraries' export map, the test fakes' variants)
// is generated from these lists.
//
// X(need, result, name, parameters), in the order the loader checks them:
//   Start     the host refuses the library at once when it lacks it;
//   Frame     called on every frame: refused once both libraries are bound;
//   Optional  the host works without it (its slot stays null).
//
// This header includes nothing and declares nothing, so a build script can
// read the lists through the preprocessor alone (cmake/module_exports.cmake).
#pragma once

// Camera module ("Lensmod").
#define OCULIX_CAMERA_EXPORTS(X)                                              \
  X(Start, int32_t, InitCamera, ())                                           \
  X(Start, int32_t, UnInitCamera, ())                                         \
  X(Start, int32_t, SnapShot, ())                                             \
  X(Optional, int32_t, InitForSnap, ())                                       \
  X(Frame, int32_t, FastSnap, ())                                             \
  X(Optional, int32_t, UnInitForSnap, ())                                     \
  X(Frame, int32_t, GetVideoMemory, (unsigned char* frame))                   \
  X(Optional, int32_t, SetDeviceNumber, (int32_t device))                     \
  X(Optional, int32_t, SetDesiredResolution, (int32_t width, int32_t height)) \
  X(Optional, int32_t, Lensmod_SourceState, (char* reason, int32_t size))     \
  X(Optional, int32_t, Lensmod_GetJpegFrame,                                  \
    (unsigned char* out, int32_t capacity))                                   \
  X(Optional, int32_t, Lensmod_RecordClip,                                    \
    (const char* path, int32_t beforeMs, int32_t afterMs, int32_t longestMs))

// Motion module ("Motiscope").
#define OCULIX_MOTION_EXPORTS(X)                                            \
  X(Start, int32_t, InitMotiscope, (int32_t width, int32_t height))         \
  X(Start, int32_t, CloseMotiscope, ())                                     \
  X(Start, int32_t, Motiscope_PassRawMem,                                   \
    (int32_t channel, int32_t width, int32_t height, unsigned char* frame)) \
  X(Frame, int32_t, Motiscope_Movement_Detection,                           \
    (int32_t channel, int32_t mode))                                        \
  X(Frame, uint32_t, Motiscope_Get_Difference_Sum, (int32_t channel))       \
  X(Optional, int32_t, Motiscope_Refusal, (char* reason, int32_t size))
