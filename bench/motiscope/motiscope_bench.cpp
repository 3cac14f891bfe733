// First plays the scripted scenarios at 640x480 and prints what our
// analysis and OpenCV's peers report for each (--no-scenarios skips them).
// Then times one frame through the whole motion analysis beside the memory
// floor (memcpy of the frame, a read-only pass over it) in the same run, and
// prints the ratios. Given a clip (--clip=PATH), it first prints the
// difference sum of each of the clip's frames as a fraction of the frame,
// then times the analysis on the clip's frames as well.
//
// --weather-only plays only the weathers and lights; --size=WxH plays the
// scenarios at another frame size; --no-peers leaves OpenCV's peers out of
// the table (GSOC takes most of its time). --photos=A,B,... plays the
// weathers and lights again on each photograph as the backdrop, with people
// of other sizes and colours. Photographs under a free licence come with
// Debian's python3-skimage (its data folder: coffee.png, chelsea.png,
// astronaut.png, motorcycle_left.png, ...); its package alone is enough,
// unpacked without its dependencies:
//   apt-get download python3-skimage && dpkg-deb -x python3-skimage_*.deb x
//   P=x/usr/lib/python3/dist-packages/skimage/data
//   motiscope_bench --photos=$P/coffee.png,$P/chelsea.png,...
//
//   motiscope_bench [--no-scenarios] [--weather-only] [--no-peers]
//                   [--size=WxH] [--photos=A,B,...] [--clip=PATH]
//                   [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "clip_reader.h"
#include "memory_floor.h"
#include "motiscope/kernel_select.h"
#include "motiscope/motion_model.h"
#include "motiscope/testing/synthetic_scene.h"
#include "opencv_peers.h"
#include "scenario_table.h"

namespace oculix::motiscope::bench {

namespace {

// Frames are taken in turn from a set larger than the second-level cache,
// as a camera delivers a new frame every time: none is still in the cache
// from the frame before.
constexpr int kFrameCount = 16;

struct FrameSet {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<std::vector<uint8_t>> warmUp;
};

// A calm, noisy room with a person-sized object walking through it.
FrameSet SyntheticFrames() {
  FrameSet set;
  set.name = "640x480";
  set.width = 640;
  set.height = 480;
  testing::SyntheticScene scene({640, 480, 3.0, 0, 7});
  for (int i = 0; i < 10; ++i) set.warmUp.push_back(scene.Render(1.0));
  testing::SceneObject person = testing::ObjectCovering(scene, 0.05, 0, 150);
  for (int i = 0; i < kFrameCount; ++i) {
    person.x = 30 * i;
    const testing::SceneObject objects[] = {person};
    set.frames.push_back(scene.Render(1.0, objects));
  }
  return set;
}

void Analysis(benchmark::State& state, const FrameSet* set,
              const RowKernels* kernels) {
  MotionModel model;
  ResetModel(model, set->width, set->height);
  // Frames 100 ms apart, as from a camera at 10 frames a second.
  uint32_t nowMs = 0;
  for (const auto& frame : set->warmUp) {
    AnalyseFrame(model, frame.data(), *kernels, nowMs += 100);
  }
  size_t next = 0;
  uint64_t changed = 0;
  for (auto _ : state) {
    changed +=
        AnalyseFrame(model, set->frames[next].data(), *kernels, nowMs += 100);
    next = (next + 1) % set->frames.size();
  }
  state.counters["changed"] =
      benchmark::Counter(static_cast<double>(changed) / state.iterations() /
                         (set->width * set->height));
  state.SetBytesProcessed(state.iterations() * set->frames[0].size());
}

void Memcpy(benchmark::State& state, const FrameSet* set) {
  std::vector<uint8_t> destination(set->frames[0].size());
  size_t next = 0;
  for (auto _ : state) {
    std::memcpy(destination.data(), set->frames[next].data(),
                destination.size());
    benchmark::ClobberMemory();
    next = (next + 1) % set->frames.size();
  }
  state.SetBytesProcessed(state.iterations() * destination.size());
}

void ReadOnly(benchmark::State& state, const FrameSet* set) {
  size_t next = 0;
  for (auto _ : state) {
    const auto& frame = set->frames[next];
    benchmark::DoNotOptimize(ReadOnlyPass(frame.data(), frame.size()));
    next = (next + 1) % set->frames.size();
  }
  state.SetBytesProcessed(state.iterations() * set->frames[0].size());
}

void Register(const FrameSet* set) {
  benchmark::RegisterBenchmark(("ReadOnlyPass/" + set->name).c_str(), ReadOnly,
                               set);
  benchmark::RegisterBenchmark(("Memcpy/" + set->name).c_str(), Memcpy, set);
  for (const RowKernels* kernels : AvailableKernels()) {
    benchmark::RegisterBenchmark(
        ("Analysis/" + set->name + "/" + kernels->name).c_str(), Analysis, set,
        kernels);
  }
}

// Prints each run as usual, then every time as a multiple of the read-only
// pass over the same frames.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With repetitions, the fastest run is the one least disturbed.
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.run_name.function_name;
      auto known = std::find_if(times_.begin(), times_.end(),
                                [&](const Time& t) { return t.name == name; });
      if (known == times_.end()) {
        times_.push_back(
            {name, run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()});
      } else {
        known->real = std::min(known->real, run.GetAdjustedRealTime());
        known->cpu = std::min(known->cpu, run.GetAdjustedCPUTime());
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::map<std::string, Time> floors;
    for (const Time& time : times_) {
      if (time.name.rfind("ReadOnlyPass/", 0) == 0) {
        floors[time.name.substr(std::strlen("ReadOnlyPass/"))] = time;
      }
    }
    // On a busy machine the wall-clock time includes the time other
    // programs ran; the processor time of the one benchmark thread does not.
    std::printf("\nTime per frame and as a multiple of the read-only pass:\n");
    std::printf("  %-36s %12s %8s %12s %8s\n", "", "real (us)", "ratio",
                "cpu (us)", "ratio");
    for (const Time& time : times_) {
      const size_t slash = time.name.find('/');
      const size_t end = time.name.find('/', slash + 1);
      const auto floor =
          floors.find(time.name.substr(slash + 1, end - slash - 1));
      if (floor == floors.end() || floor->second.real <= 0 ||
          floor->second.cpu <= 0) {
        continue;
      }
      std::printf("  %-36s %12.2f %7.2fx %12.2f %7.2fx\n", time.name.c_str(),
                  time.real / 1000.0, time.real / floor->second.real,
                  time.cpu / 1000.0, time.cpu / floor->second.cpu);
    }
  }

 private:
  struct Time {
    std::string name;
    double real = 0;  // nanoseconds per frame
    double cpu = 0;
  };
  std::vector<Time> times_;
};

// Prints the sum of every frame of the clip as a fraction of the frame, and
// keeps its first frames for the timing.
bool ReadClip(const std::string& path, FrameSet& set) {
  ClipReader reader(path);
  if (!reader.error().empty()) {
    std::fprintf(stderr, "motiscope_bench: %s\n", reader.error().c_str());
    return false;
  }
  set.name = "clip";
  set.width = reader.width();
  set.height = reader.height();
  MotionModel model;
  ResetModel(model, set.width, set.height);
  const double pixels = static_cast<double>(set.width) * set.height;
  std::vector<uint8_t> rgb;
  std::vector<double> fractions;
  uint32_t nowMs = 0;  // the clip's frames taken as 100 ms apart
  std::printf("%s: %dx%d; changed pixels per frame (* above 3%%)\n",
              path.c_str(), set.width, set.height);
  while (reader.Next(rgb)) {
    const double fraction =
        AnalyseFrame(model, rgb.data(), BestKernels(), nowMs += 100) / pixels;
    std::printf("frame %4zu  %.4f%s\n", fractions.size(), fraction,
                fraction > 0.03 ? " *" : "");
    fractions.push_back(fraction);
    if (set.warmUp.size() < 10) {
      set.warmUp.push_back(rgb);
    } else if (set.frames.size() < kFrameCount) {
      set.frames.push_back(rgb);
    }
  }
  if (!reader.error().empty()) {
    std::fprintf(stderr, "motiscope_bench: %s\n", reader.error().c_str());
  }
  if (set.frames.empty()) {
    std::fprintf(stderr, "motiscope_bench: %s has too few frames\n",
                 path.c_str());
    return false;
  }
  const size_t above = static_cast<size_t>(std::count_if(
      fractions.begin(), fractions.end(), [](double f) { return f > 0.03; }));
  std::vector<double> sorted = fractions;
  std::sort(sorted.begin(), sorted.end());
  std::printf(
      "%zu frames, %zu above 3%%; median %.4f, 90th percentile %.4f, "
      "largest %.4f\n\n",
      sorted.size(), above, sorted[sorted.size() / 2],
      sorted[sorted.size() * 9 / 10], sorted.back());
  return true;
}

}  // namespace
}  // namespace oculix::motiscope::bench

int main(int argc, char** argv) {
  using namespace oculix::motiscope::bench;
  std::string clip;
  bool scenarios = true;
  bool weatherOnly = false;
  bool peers = true;
  std::vector<std::string> photos;
  int width = 640, height = 480;
  std::vector<char*> arguments{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--clip=", 7) == 0) {
      clip = argv[i] + 7;
    } else if (std::strcmp(argv[i], "--no-scenarios") == 0) {
      scenarios = false;
    } else if (std::strcmp(argv[i], "--weather-only") == 0) {
      weatherOnly = true;
    } else if (std::strncmp(argv[i], "--photos=", 9) == 0) {
      std::string list = argv[i] + 9;
      for (size_t from = 0; from <= list.size();) {
        const size_t comma = std::min(list.find(',', from), list.size());
        if (comma > from) photos.push_back(list.substr(from, comma - from));
        from = comma + 1;
      }
    } else if (std::strcmp(argv[i], "--no-peers") == 0) {
      peers = false;
    } else if (std::sscanf(argv[i], "--size=%dx%d", &width, &height) == 2) {
      if (width < 160 || height < 120) {
        std::fprintf(stderr,
                     "motiscope_bench: --size needs at least 160x120\n");
        return 1;
      }
    } else {
      arguments.push_back(argv[i]);
    }
  }
  if (scenarios &&
      !PrintScenarioTable(width, height, weatherOnly, peers, photos)) {
    std::fprintf(stderr,
                 "motiscope_bench: the analysis misses a scenario's "
                 "requirement (marked MISSED)\n");
  }
  static FrameSet synthetic = SyntheticFrames();
  static FrameSet clipFrames;
  Register(&synthetic);
  RegisterOpenCvPeers("640x480", &synthetic.frames, synthetic.width,
                      synthetic.height);
  if (!clip.empty()) {
    if (!ReadClip(clip, clipFrames)) return 1;
    Register(&clipFrames);
  }
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
