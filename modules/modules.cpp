#include "modules/modules.h"

#include <cstdio>
#include <string>

#include "platform/platform_names.h"
#include "settings/monitor_settings.h"

namespace oculix {

CameraModule cameraModule;
MotionModule motionModule;

namespace {

template <typename Slot>
void Bind(Slot& slot, LibraryHandle library, const char* name) {
  slot = reinterpret_cast<Slot>(CurrentPlatform().BindSymbol(library, name));
}

void BindCamera(CameraModule& m) {
  Bind(m.InitCamera, m.library, "InitCamera");
  Bind(m.UnInitCamera, m.library, "UnInitCamera");
  Bind(m.SnapShot, m.library, "SnapShot");
  Bind(m.CopyDC, m.library, "CopyDC");
  Bind(m.InitForSnap, m.library, "InitForSnap");
  Bind(m.FastSnap, m.library, "FastSnap");
  Bind(m.SaveSnap, m.library, "SaveSnap");
  Bind(m.UnInitForSnap, m.library, "UnInitForSnap");
  Bind(m.GetVideoXY, m.library, "GetVideoXY");
  Bind(m.GetUVideoXY, m.library, "GetUVideoXY");
  Bind(m.GetVideoMemory, m.library, "GetVideoMemory");
  Bind(m.SetDeviceNumber, m.library, "SetDeviceNumber");
  Bind(m.SetDesiredResolution, m.library, "SetDesiredResolution");
}

void BindMotion(MotionModule& m) {
  Bind(m.InitMotiscope, m.library, "InitMotiscope");
  Bind(m.CloseMotiscope, m.library, "CloseMotiscope");
  Bind(m.Motiscope_PassRawMem, m.library, "Motiscope_PassRawMem");
  Bind(m.Motiscope_Get_Difference_Sum, m.library,
       "Motiscope_Get_Difference_Sum");
  Bind(m.Motiscope_Movement_Detection, m.library,
       "Motiscope_Movement_Detection");
}

bool Refuse(const char* message) {
  std::puts(message);
  return false;
}

}  // namespace

bool LoadModules() {
  Platform& platform = CurrentPlatform();
  if (monitorSettings.silentRun) platform.DetachConsole();

  cameraModule.library = platform.LoadSharedLibrary(names::kCameraLibrary);
  if (cameraModule.library == nullptr) {
    std::printf("Could not find %s", names::kCameraLibrary);
    return false;
  }
  BindCamera(cameraModule);
  if (cameraModule.InitCamera == nullptr) {
    return Refuse("Something went wrong with InitCamera");
  }
  if (cameraModule.UnInitCamera == nullptr) {
    return Refuse("Something went wrong with UnInitCamera");
  }
  if (cameraModule.SnapShot == nullptr) {
    return Refuse("Something went wrong with SnapShot");
  }

  motionModule.library = platform.LoadSharedLibrary(names::kMotionLibrary);
  if (motionModule.library != nullptr) BindMotion(motionModule);
  if (motionModule.library == nullptr ||
      motionModule.InitMotiscope == nullptr) {
    return Refuse("Something went wrong with Initializing Motiscope");
  }
  if (motionModule.CloseMotiscope == nullptr) {
    return Refuse("Something went wrong with CloseMotiscope");
  }
  if (motionModule.Motiscope_PassRawMem == nullptr) {
    return Refuse("Something went wrong with Motiscope_PassRawMem");
  }
  // The exports called on every frame are not tested by name above, but an
  // empty slot must never be called: such a library is refused too.
  if (cameraModule.FastSnap == nullptr) {
    return Refuse("Something went wrong with FastSnap");
  }
  if (cameraModule.GetVideoMemory == nullptr) {
    return Refuse("Something went wrong with GetVideoMemory");
  }
  if (motionModule.Motiscope_Movement_Detection == nullptr) {
    return Refuse("Something went wrong with Motiscope_Movement_Detection");
  }
  if (motionModule.Motiscope_Get_Difference_Sum == nullptr) {
    return Refuse("Something went wrong with Motiscope_Get_Difference_Sum");
  }

  if (monitorSettings.deviceRequest && cameraModule.SetDeviceNumber) {
    cameraModule.SetDeviceNumber(
        static_cast<int32_t>(*monitorSettings.deviceRequest));
  }
  if (monitorSettings.resolutionRequest && cameraModule.SetDesiredResolution) {
    cameraModule.SetDesiredResolution(
        static_cast<int32_t>(monitorSettings.resolutionRequest->width),
        static_cast<int32_t>(monitorSettings.resolutionRequest->height));
  }
  cameraModule.InitCamera();
  if (cameraModule.InitForSnap) cameraModule.InitForSnap();
  return true;
}

void ReleaseModules() {
  Platform& platform = CurrentPlatform();
  if (cameraModule.UnInitForSnap) cameraModule.UnInitForSnap();
  if (cameraModule.UnInitCamera) cameraModule.UnInitCamera();
  if (motionModule.CloseMotiscope) motionModule.CloseMotiscope();
  if (cameraModule.library) platform.FreeSharedLibrary(cameraModule.library);
  if (motionModule.library) platform.FreeSharedLibrary(motionModule.library);
  cameraModule = CameraModule{};
  motionModule = MotionModule{};
}

}  // namespace oculix
