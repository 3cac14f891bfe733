/*
 * Collects the scenarios, plays each one frame by frame to a row of judges, and then holds the
 * recorded fractions against the scenario's goals, one table row for each goal. Every scenario
 * starts with a new scene and new judges, so nothing learnt in one reaches the next. Our analysis
 * is always judge 0 and alone decides the return value; the peers' figures are printed for
 * comparison.
 */
#include "scenario_table.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "frame_judge.h"
#include "motiscope/kernel_select.h"
#include "motiscope/motion_model.h"
#include "motiscope/testing/scenarios.h"
#include "opencv_peers.h"
#include "photo_backdrop.h"

namespace oculix::motiscope::bench {
namespace {

using testing::Goal;
using testing::Scenario;

class OurJudge final : public FrameJudge {
 public:
  // The pixel count is kept as a double, so that Judge divides to a fraction rather than to a
  // whole number.
  OurJudge(int width, int height) : pixels_(double(width) * height) {
    ResetModel(model_, width, height);
  }
  std::string Name() const override { return "Motiscope"; }
  double Judge(const uint8_t* rgb, uint32_t nowMs) override {
    return AnalyseFrame(model_, rgb, BestKernels(), nowMs) / pixels_;
  }

 private:
  double pixels_;
  MotionModel model_;
};

// Writes the goal as the table's requirement text. The level is rounded to a tenth of a percent in
// whole numbers: 0.035 becomes 35, printed as 3.5 %.
std::string Requirement(const Goal& goal) {
  const std::string level =
      std::to_string(static_cast<int>(goal.level * 1000 + 0.5) / 10) + "." +
      std::to_string(static_cast<int>(goal.level * 1000 + 0.5) % 10) + " %";
  switch (goal.kind) {
    case Goal::Kind::kEveryAbove:
      return "all > " + level;
    case Goal::Kind::kEveryBelow:
      return "all < " + level;
    case Goal::Kind::kPeakAbove:
      return "peak > " + level;
    case Goal::Kind::kMostAbove:
      return ">= " + std::to_string(static_cast<int>(goal.frames * 100)) +
             " % of frames > " + level;
    case Goal::Kind::kFewAbove:
      return "<= " + std::to_string(static_cast<int>(goal.frames * 100)) +
             " % of frames > " + level;
  }
  return "";
}

}  // namespace

namespace {

// People of other sizes, colours and contrast, one for each photograph in
// turn.
struct Player {
  const char* what;
  testing::Cast cast;
};
// These entries stay constant; PrintScenarioTable copies a cast before it sets the photograph as
// its backdrop.
const Player kPlayers[] = {
    {"dark clothes, 5 %", {60, 50, 70, 0.05, nullptr}},
    {"light clothes, 3 %", {205, 195, 175, 0.03, nullptr}},
    {"red coat, 8 %", {170, 40, 40, 0.08, nullptr}},
    {"grey clothes, 4 %", {120, 118, 112, 0.04, nullptr}},
};

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool PrintScenarioTable(int width, int height, bool weatherOnly, bool peers,
                        const std::vector<std::string>& photos) {
  // Makes new peers at each call: once to learn their names for the heading, then again for each
  // scenario.
  const auto makePeers = [&] {
    return peers ? MakeOpenCvJudges(width, height)
                 : std::vector<std::unique_ptr<FrameJudge>>{};
  };
  std::vector<Scenario> scenarios;
  if (!weatherOnly) scenarios = testing::AllScenarios(width, height);
  for (Scenario& weather : testing::WeatherScenarios(width, height)) {
    scenarios.push_back(std::move(weather));
  }
  for (Scenario& light : testing::LightScenarios(width, height)) {
    scenarios.push_back(std::move(light));
  }
  // The weathers and lights again on each photograph.
  for (size_t i = 0; i < photos.size(); ++i) {
    std::string error;
    // Shared ownership lets the pixels outlive this turn of the loop, as the scenarios are played
    // only once the list is complete.
    auto backdrop = std::make_shared<const std::vector<uint8_t>>(
        LoadBackdrop(photos[i], width, height, error));
    // An unreadable photograph is reported and left out; it does not change the return value.
    if (backdrop->empty()) {
      std::fprintf(stderr, "motiscope_bench: %s\n", error.c_str());
      continue;
    }
    // The fifth photograph starts again with the first player. A photograph that was skipped still
    // uses up its turn.
    const Player& player = kPlayers[i % std::size(kPlayers)];
    testing::Cast cast = player.cast;
    cast.backdrop = backdrop;
    const std::string where =
        " on " + BaseName(photos[i]) + " (" + player.what + ")";
    for (auto* make : {&testing::WeatherScenarios, &testing::LightScenarios}) {
      for (Scenario& scenario : make(width, height, cast)) {
        scenario.name += where;
        scenarios.push_back(std::move(scenario));
      }
    }
  }
  std::vector<std::string> names{"Motiscope"};
  // The headings follow the order in which the judges are added below, ours first, so that each
  // figure lands under its own name.
  for (const auto& peer : makePeers()) names.push_back(peer->Name());
  std::printf(
      "Scenarios at %dx%d: changed pixels in %% of the frame, peak / "
      "lowest over the frames each requirement covers\n\n",
      width, height);
  std::printf("| scenario | frames judged | requirement |");
  for (const std::string& name : names) std::printf(" %s |", name.c_str());
  std::printf("\n|---|---|---|");
  for (size_t i = 0; i < names.size(); ++i) std::printf("---|");
  std::printf("\n");
  bool allMet = true;
  for (const Scenario& scenario : scenarios) {
    testing::SyntheticScene scene(scenario.options);
    std::vector<std::unique_ptr<FrameJudge>> judges;
    judges.push_back(std::make_unique<OurJudge>(width, height));
    for (auto& peer : makePeers()) judges.push_back(std::move(peer));
    // One list for each judge, indexed by frame number, so a goal's frame range can be applied to
    // it directly.
    std::vector<std::vector<double>> fractions(judges.size());
    // Every frame is judged, also those no goal covers, because the judges build their background
    // or reference from the frames before.
    for (int i = 0; i < scenario.frames; ++i) {
      const testing::View view = scenario.view(i);
      const std::vector<uint8_t>& frame =
          scene.Render(view.brightness, view.objects, view.weather);
      for (size_t j = 0; j < judges.size(); ++j) {
        fractions[j].push_back(
            judges[j]->Judge(frame.data(), testing::FrameTimeMs(scenario, i)));
      }
    }
    // A goal covers the frames from `from` up to but not including `to`: 20 to 50 is 30 frames, or
    // 3.0 s at 10 frames a second.
    for (const Goal& goal : scenario.goals) {
      double worst = 0;
      const bool met = testing::Meets(goal, fractions[0], &worst);
      // The goal is tested before the results are combined, so later goals are still checked and
      // printed after one has failed.
      allMet = allMet && met;
      std::printf("| %s | %s (%.1f s) | %s |", scenario.name.c_str(),
                  goal.what.c_str(), double(goal.to - goal.from) / scenario.fps,
                  Requirement(goal).c_str());
      for (size_t j = 0; j < judges.size(); ++j) {
        const char* missed = j == 0 && !met ? " MISSED" : "";
        if (goal.kind == Goal::Kind::kMostAbove ||
            goal.kind == Goal::Kind::kFewAbove) {
          // The share of the frames above the level.
          double share = 0;
          // Called here for the share it stores; whether a peer meets the goal is ignored, and
          // only our column can be marked.
          testing::Meets(goal, fractions[j], &share);
          std::printf(" %.0f %% of frames%s |", 100 * share, missed);
          continue;
        }
        // The range must hold at least one frame and end within the frames played, since the
        // largest and smallest elements are dereferenced directly.
        const auto first = fractions[j].begin() + goal.from;
        const auto last = fractions[j].begin() + goal.to;
        std::printf(" %.2f / %.2f%s |", 100 * *std::max_element(first, last),
                    100 * *std::min_element(first, last), missed);
      }
      std::printf("\n");
      // Shows each row as soon as it is ready, even when the output goes to a file or a pipe.
      std::fflush(stdout);
    }
  }
  std::printf("\n");
  return allMet;
}

}  // namespace oculix::motiscope::bench
