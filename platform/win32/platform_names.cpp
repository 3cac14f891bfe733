/*
 * Holds the Windows file names and relative paths as constant text.
 */
#include "platform/platform_names.h"

namespace oculix::names {

const char* const kCameraLibrary = "Lensmod.dll";
const char* const kMotionLibrary = "Motiscope.dll";
// The next five paths spell this folder out again, so a new name must go into each of them.
const char* const kServerFolder = "Porthaven";
const char* const kServerProgram = "Porthaven\\Porthaven.exe";
const char* const kServerPidPath = "Porthaven\\Porthaven.pid";
const char* const kPageFolder = "Porthaven\\public_html";
const char* const kLivePagePath = "Porthaven\\public_html\\index.html";
const char* const kSnapshotPath = "Porthaven\\public_html\\cap.jpg";
const char* const kSoundFolderPrefix = "Sounds\\";
const char* const kSnapshotPassLine = "Pass from Lensmod.DLL";

}  // namespace oculix::names
