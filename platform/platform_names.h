// File names and name-bearing texts, adapted to the platform.
//
// On Windows the system uses "Lensmod.dll" and "Porthaven\Porthaven.exe";
// on POSIX "Lensmod.so" and "Porthaven/Porthaven". Each platform folder
// defines these constants in its platform_names.cpp.
#pragma once

namespace oculix::names {

extern const char* const kCameraLibrary;  // "Lensmod.so"
extern const char* const kMotionLibrary;  // "Motiscope.so"
extern const char* const kServerFolder;   // "Porthaven"
extern const char* const kServerProgram;  // "Porthaven/Porthaven"
extern const char* const kServerPidPath;  // "Porthaven/Porthaven.pid"
extern const char* const kPageFolder;     // "Porthaven/public_html"
extern const char* const kLivePagePath;   // "Porthaven/public_html/index.html"
extern const char* const kSnapshotPath;   // "Porthaven/public_html/cap.jpg"
extern const char* const kSoundFolderPrefix;  // "Sounds/"

// Control files in the working folder: a running oculix clears an alarm at
// the first and shuts down at the second; oculixstop makes the second.
inline constexpr const char* kStopControlFile = "stopoculixfile";
inline constexpr const char* kCloseControlFile = "closeoculixfile";

// Console texts that quote a platform name.
extern const char* const kSnapshotPassLine;  // "Pass from Lensmod.so"

}  // namespace oculix::names
