// The alarm record's share of the alarm response, on a 640x480 frame:
// AlarmRecord::Keep when a picture is due (name, frame copy, hand-over to
// the worker) and within a second of the last one (name only).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "publish/alarm_record.h"

namespace {

namespace fs = std::filesystem;

struct Scratch {
  Scratch() {
    folder = fs::temp_directory_path() / "oculix-alarm-bench";
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  ~Scratch() { fs::remove_all(folder); }
  fs::path folder;
};

void BM_KeepNewPicture(benchmark::State& state) {
  Scratch scratch;
  oculix::AlarmRecord record(oculix::NativeSystemCalls(),
                             scratch.folder.string(), nullptr,
                             {.kept = {.alarms = 20}});
  std::vector<unsigned char> frame(640 * 480 * 3, 77);
  uint32_t tick = 1000;
  auto now = std::chrono::system_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(record.Keep(frame.data(), 640, 480, tick, now));
    state.PauseTiming();
    record.Flush();  // the worker is idle at every alarm, as in use
    tick += 1000;
    now += std::chrono::seconds(1);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_KeepNewPicture)->Unit(benchmark::kMicrosecond);

void BM_KeepWithinASecond(benchmark::State& state) {
  Scratch scratch;
  oculix::AlarmRecord record(oculix::NativeSystemCalls(),
                             scratch.folder.string(), nullptr);
  std::vector<unsigned char> frame(640 * 480 * 3, 77);
  const auto now = std::chrono::system_clock::now();
  record.Keep(frame.data(), 640, 480, 1000, now);
  record.Flush();
  for (auto _ : state) {
    benchmark::DoNotOptimize(record.Keep(frame.data(), 640, 480, 1500, now));
  }
}
BENCHMARK(BM_KeepWithinASecond)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
