/*
 * Loads the camera and motion libraries, fills their function tables by name, refuses a library
 * that lacks a needed function, and starts the camera. The contract's export lists are expanded
 * through local macros, once to bind and once to check, so both steps follow the same names. A
 * failed LoadModules leaves what it has loaded in the tables, and ReleaseModules then undoes it
 * from the slots that were bound.
 */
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

// Expands inside functions whose parameters must be called platform and m; #name turns the slot's
// name into the export's.
#define OCULIX_BIND_SLOT(need, result, name, parameters) \
  Bind(platform, m.name, m.library, #name);

void BindCamera(Platform& platform, CameraModule& m) {
  OCULIX_CAMERA_EXPORTS(OCULIX_BIND_SLOT)
}

void BindMotion(Platform& platform, MotionModule& m) {
  OCULIX_MOTION_EXPORTS(OCULIX_BIND_SLOT)
}

#undef OCULIX_BIND_SLOT

// The result is false so that a caller can report and fail in one statement.
bool Refuse(const char* what) {
  std::printf("Something went wrong with %s\n", what);
  return false;
}

void ReportUnloadable(const char* library, const std::string& reason) {
  std::fflush(stdout);  // after the console line it explains
  std::fprintf(stderr,
               "oculix: cannot load %s (%s); reinstall oculix into this "
               "folder or run it from its installation folder\n",
               library, reason.c_str());
}

// The first function of `wanted` need that the bound library lacks, in the
// order of the contract; null when it has them all.
#define OCULIX_FIRST_MISSING(need, result, name, parameters) \
  if (wanted == abi::Need::k##need && m.name == nullptr) return #name;

const char* FirstMissing(const CameraModule& m, abi::Need wanted) {
  OCULIX_CAMERA_EXPORTS(OCULIX_FIRST_MISSING)
  return nullptr;
}

const char* FirstMissing(const MotionModule& m, abi::Need wanted) {
  OCULIX_MOTION_EXPORTS(OCULIX_FIRST_MISSING)
  return nullptr;
}

#undef OCULIX_FIRST_MISSING

}  // namespace

// The order of the checks decides which function is named and what is left to release: the
// camera's start functions before the motion library is loaded, then the motion module's, then the
// per-frame ones of both. Without InitCamera one library is loaded at the refusal, without
// FastSnap both are.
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
  if (const char* missing = FirstMissing(camera, abi::Need::kStart)) {
    return Refuse(missing);
  }

  motion.library = platform.LoadSharedLibrary(names::kMotionLibrary, reason);
  if (motion.library != nullptr) BindMotion(platform, motion);
  // Comes before the general check, which would print the function's name instead of this line.
  if (motion.library == nullptr || motion.InitMotiscope == nullptr) {
    // Kept in a variable so that the console line is printed before the reason.
    const bool refused = Refuse("Initializing Motiscope");
    if (motion.library == nullptr) {
      ReportUnloadable(names::kMotionLibrary, reason);
    }
    return refused;
  }
  if (const char* missing = FirstMissing(motion, abi::Need::kStart)) {
    return Refuse(missing);
  }
  // The functions called on every frame are not asked for at once, but an
  // empty slot must never be called: such a library is refused too.
  if (const char* missing = FirstMissing(camera, abi::Need::kFrame)) {
    return Refuse(missing);
  }
  if (const char* missing = FirstMissing(motion, abi::Need::kFrame)) {
    return Refuse(missing);
  }

  // Asks whether a request was made, not for its value: device 0 is passed on. Both requests go in
  // before InitCamera.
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
    // The module may have filled the whole buffer, so the last byte is made to end the text.
    reason[sizeof reason - 1] = '\0';
    if (reason[0] != '\0') return reason;
  }
  return "the motion module gives no reason";
}

void ReleaseModules(Platform& platform, CameraModule& camera,
                    MotionModule& motion) {
  // Goes by bound slots, not by what was started: after a refused motion module UnInitCamera runs
  // although InitCamera did not. These calls must precede the freeing, since the slots point into
  // the libraries.
  if (camera.UnInitForSnap) camera.UnInitForSnap();
  if (camera.UnInitCamera) camera.UnInitCamera();
  if (motion.CloseMotiscope) motion.CloseMotiscope();
  if (camera.library) platform.FreeSharedLibrary(camera.library);
  if (motion.library) platform.FreeSharedLibrary(motion.library);
  // The slots would otherwise point into freed code; emptied, they make a second release do
  // nothing.
  camera = CameraModule{};
  motion = MotionModule{};
}

}  // namespace oculix
