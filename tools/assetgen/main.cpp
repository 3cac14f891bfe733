// assetgen: writes the installed picture and sounds of oculix into a folder:
// stopped.jpg and Sounds/{startstop,clear_viewpoint,blip,alarm}.wav.
//
// Usage: assetgen OUTPUT_FOLDER
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/assetgen/cue_sounds.h"
#include "tools/assetgen/stopped_picture.h"
#include "tools/assetgen/wave_file.h"

namespace {

using namespace oculix::assetgen;

// Exit code 1 means a file or folder could not be written; wrong usage gives 2.
int Fail(const std::string& what) {
  std::fprintf(stderr, "assetgen: cannot write %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  // This makes the output folder as well as Sounds inside it, so it has to come before the picture
  // is written. With the error_code a failure is reported through Fail instead of thrown, and
  // folders that already exist are no error.
  std::filesystem::create_directories(folder / "Sounds", error);
  if (error) return Fail((folder / "Sounds").string() + ": " + error.message());

  const std::string picture = (folder / "stopped.jpg").string();
  if (!WriteJpegFile(picture, StoppedPicture(), kPictureWidth, kPictureHeight,
                     90)) {
    return Fail(picture);
  }
  // Each name becomes a file name in Sounds, without its extension.
  const struct {
    const char* name;
    std::vector<int16_t> samples;
  } sounds[] = {
      {"startstop", StartStopSound()},
      {"clear_viewpoint", ClearViewpointSound()},
      {"blip", BlipSound()},
      {"alarm", AlarmSound()},
  };
  for (const auto& sound : sounds) {
    const std::string path =
        (folder / "Sounds" / (std::string(sound.name) + ".wav")).string();
    // The first failure ends the run, leaving the files already written in place.
    if (!WriteWaveFile(path, sound.samples, kCueRate)) return Fail(path);
  }
  return 0;
}
