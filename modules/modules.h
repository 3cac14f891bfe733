// The module loader: binds the camera module ("Lensmod") and the motion
// module ("Motiscope") at run time and releases them at the end.
//
// The Monitor owns one table of each; every other part calls the modules
// through these slots. A slot is null when the library lacks that export.
#pragma once

#include <string>

#include "contract/module_abi.h"
#include "platform/platform.h"
#include "settings/monitor_settings.h"

namespace oculix {

struct CameraModule {
  LibraryHandle library = nullptr;
  abi::InitCameraFn InitCamera = nullptr;
  abi::UnInitCameraFn UnInitCamera = nullptr;
  abi::SnapShotFn SnapShot =
      nullptr;  // never called, but a camera must have it
  abi::InitForSnapFn InitForSnap = nullptr;
  abi::FastSnapFn FastSnap = nullptr;
  abi::UnInitForSnapFn UnInitForSnap = nullptr;
  abi::GetVideoMemoryFn GetVideoMemory = nullptr;
  abi::SetDeviceNumberFn SetDeviceNumber = nullptr;
  abi::SetDesiredResolutionFn SetDesiredResolution = nullptr;
  abi::SourceStateFn Lensmod_SourceState = nullptr;  // optional
  // Optional: null for a camera module without it.
  abi::GetJpegFrameFn Lensmod_GetJpegFrame = nullptr;
  // Optional: null for a camera module that copies no clips.
  abi::RecordClipFn Lensmod_RecordClip = nullptr;
};

struct MotionModule {
  LibraryHandle library = nullptr;
  abi::InitMotiscopeFn InitMotiscope = nullptr;
  abi::CloseMotiscopeFn CloseMotiscope = nullptr;
  abi::PassRawMemFn Motiscope_PassRawMem = nullptr;
  abi::GetDifferenceSumFn Motiscope_Get_Difference_Sum = nullptr;
  abi::MovementDetectionFn Motiscope_Movement_Detection = nullptr;
  abi::RefusalFn Motiscope_Refusal = nullptr;  // optional
};

// The motion module's reason for its last refusal, or a stand-in when it
// gives none.
std::string MotionRefusal(const MotionModule& motion);

// Binds both modules, hands over the camera requests of `settings`, starts
// the camera. A library that cannot be loaded is also reported with the
// system's reason on standard error.
bool LoadModules(Platform& platform, const MonitorSettings& settings,
                 CameraModule& camera, MotionModule& motion);
// Calls the bound release operations and frees the loaded libraries; safe
// after any failure of LoadModules. The tables are empty afterwards.
void ReleaseModules(Platform& platform, CameraModule& camera,
                    MotionModule& motion);

}  // namespace oculix
