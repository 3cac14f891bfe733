// The module loader: binds the camera module ("Lensmod") and the motion
// module ("Motiscope") at run time and releases them at the end.
//
// One process-wide instance of each table; every other part calls the
// modules through these slots. A slot is null when the library lacks that
// export.
#pragma once

#include "modules/module_abi.h"
#include "platform/platform.h"

namespace oculix {

struct CameraModule {
  LibraryHandle library = nullptr;
  abi::InitCameraFn InitCamera = nullptr;
  abi::UnInitCameraFn UnInitCamera = nullptr;
  abi::SnapShotFn SnapShot = nullptr;
  abi::CopyDCFn CopyDC = nullptr;
  abi::InitForSnapFn InitForSnap = nullptr;
  abi::FastSnapFn FastSnap = nullptr;
  abi::SaveSnapFn SaveSnap = nullptr;
  abi::UnInitForSnapFn UnInitForSnap = nullptr;
  abi::GetVideoXYFn GetVideoXY = nullptr;
  abi::GetUVideoXYFn GetUVideoXY = nullptr;
  abi::GetVideoMemoryFn GetVideoMemory = nullptr;
  abi::SetDeviceNumberFn SetDeviceNumber = nullptr;
  abi::SetDesiredResolutionFn SetDesiredResolution = nullptr;
};

struct MotionModule {
  LibraryHandle library = nullptr;
  abi::InitMotiscopeFn InitMotiscope = nullptr;
  abi::CloseMotiscopeFn CloseMotiscope = nullptr;
  abi::PassRawMemFn Motiscope_PassRawMem = nullptr;
  abi::GetDifferenceSumFn Motiscope_Get_Difference_Sum = nullptr;
  abi::MovementDetectionFn Motiscope_Movement_Detection = nullptr;
};

extern CameraModule cameraModule;
extern MotionModule motionModule;

// Binds both modules, hands over the camera requests, starts the camera.
bool LoadModules();
// Calls the bound release operations and frees the loaded libraries; safe
// after any failure of LoadModules. The tables are empty afterwards.
void ReleaseModules();

}  // namespace oculix
