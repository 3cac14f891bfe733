#include "modules/modules.h"

#include <cstdio>
#include <string>

#include "platform/platform_names.h"

namespace oculix {
namespace {

template <typename Slot>
void Bind(Platform& platform, Slot& slot, LibraryHandle library,
          const char* name) {
  slot = reinterpret_cast<Slot>(platform.BindSymbol(library, name));
}

void BindCamera(Platform& platform, CameraModule& m) {
  Bind(platform, m.InitCamera, m.library, "InitCamera");
  Bind(platform, m.UnInitCamera, m.library, "UnInitCamera");
  Bind(platform, m.SnapShot, m.library, "SnapShot");
  Bind(platform, m.InitForSnap, m.library, "InitForSnap");
  Bind(platform, m.FastSnap, m.library, "FastSnap");
  Bind(platform, m.UnInitForSnap, m.library, "UnInitForSnap");
  Bind(platform, m.GetVideoMemory, m.library, "GetVideoMemory");
  Bind(platform, m.SetDeviceNumber, m.library, "SetDeviceNumber");
  Bind(platform, m.SetDesiredResolution, m.library, "SetDesiredResolution");
  Bind(platform, m.Lensmod_SourceState, m.library, "Lensmod_SourceState");
  Bind(platform, m.Lensmod_GetJpegFrame, m.library, "Lensmod_GetJpegFrame");
  Bind(platform, m.Lensmod_RecordClip, m.library, "Lensmod_RecordClip");
}

void BindMotion(Platform& platform, MotionModule& m) {
  Bind(platform, m.InitMotiscope, m.library, "InitMotiscope");
  Bind(platform, m.CloseMotiscope, m.library, "CloseMotiscope");
  Bind(platform, m.Motiscope_PassRawMem, m.library, "Motiscope_PassRawMem");
  Bind(platform, m.Motiscope_Get_Difference_Sum, m.library,
       "Motiscope_Get_Difference_Sum");
  Bind(platform, m.Motiscope_Movement_Detection, m.library,
       "Motiscope_Movement_Detection");
  Bind(platform, m.Motiscope_Refusal, m.library, "Motiscope_Refusal");
}

bool Refuse(const char* message) {
  std::puts(message);
  return false;
}

void ReportUnloadable(const char* library, const std::string& reason) {
  std::fflush(stdout);  // after the console line it explains
  std::fprintf(stderr,
               "oculix: cannot load %s (%s); reinstall oculix into this "
               "folder or run it from its installation folder\n",
               library, reason.c_str());
}

}  // namespace

bool LoadModules(Platform& platform, const MonitorSettings& settings,
                 CameraModule& camera, MotionModule& motion) {
  std::string reason;
  camera.library = platform.LoadSharedLibrary(names::kCameraLibrary, reason);
  if (camera.library == nullptr) {
    std::printf("Could not find %s", names::kCameraLibrary);
    ReportUnloadable(names::kCameraLibrary, reason);
    return false;
  }
  BindCamera(platform, camera);
  if (camera.InitCamera == nullptr) {
    return Refuse("Something went wrong with InitCamera");
  }
  if (camera.UnInitCamera == nullptr) {
    return Refuse("Something went wrong with UnInitCamera");
  }
  if (camera.SnapShot == nullptr) {
    return Refuse("Something went wrong with SnapShot");
  }

  motion.library = platform.LoadSharedLibrary(names::kMotionLibrary, reason);
  if (motion.library != nullptr) BindMotion(platform, motion);
  if (motion.library == nullptr || motion.InitMotiscope == nullptr) {
    const bool refused =
        Refuse("Something went wrong with Initializing Motiscope");
    if (motion.library == nullptr) {
      ReportUnloadable(names::kMotionLibrary, reason);
    }
    return refused;
  }
  if (motion.CloseMotiscope == nullptr) {
    return Refuse("Something went wrong with CloseMotiscope");
  }
  if (motion.Motiscope_PassRawMem == nullptr) {
    return Refuse("Something went wrong with Motiscope_PassRawMem");
  }
  // The exports called on every frame are not tested by name above, but an
  // empty slot must never be called: such a library is refused too.
  if (camera.FastSnap == nullptr) {
    return Refuse("Something went wrong with FastSnap");
  }
  if (camera.GetVideoMemory == nullptr) {
    return Refuse("Something went wrong with GetVideoMemory");
  }
  if (motion.Motiscope_Movement_Detection == nullptr) {
    return Refuse("Something went wrong with Motiscope_Movement_Detection");
  }
  if (motion.Motiscope_Get_Difference_Sum == nullptr) {
    return Refuse("Something went wrong with Motiscope_Get_Difference_Sum");
  }

  if (settings.deviceRequest && camera.SetDeviceNumber) {
    camera.SetDeviceNumber(static_cast<int32_t>(*settings.deviceRequest));
  }
  if (settings.resolutionRequest && camera.SetDesiredResolution) {
    camera.SetDesiredResolution(
        static_cast<int32_t>(settings.resolutionRequest->width),
        static_cast<int32_t>(settings.resolutionRequest->height));
  }
  camera.InitCamera();
  if (camera.InitForSnap) camera.InitForSnap();
  return true;
}

std::string MotionRefusal(const MotionModule& motion) {
  char reason[512] = {};
  if (motion.Motiscope_Refusal != nullptr &&
      motion.Motiscope_Refusal(reason, sizeof reason) != 0) {
    reason[sizeof reason - 1] = '\0';
    if (reason[0] != '\0') return reason;
  }
  return "the motion module gives no reason";
}

void ReleaseModules(Platform& platform, CameraModule& camera,
                    MotionModule& motion) {
  if (camera.UnInitForSnap) camera.UnInitForSnap();
  if (camera.UnInitCamera) camera.UnInitCamera();
  if (motion.CloseMotiscope) motion.CloseMotiscope();
  if (camera.library) platform.FreeSharedLibrary(camera.library);
  if (motion.library) platform.FreeSharedLibrary(motion.library);
  camera = CameraModule{};
  motion = MotionModule{};
}

}  // namespace oculix
