#include "motiscope/motion_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "motiscope/kernel_select.h"
#include "motiscope/synthetic_scene.h"

namespace oculix::motiscope {
namespace {

using testing::ObjectCovering;
using testing::SceneObject;
using testing::SceneOptions;
using testing::SyntheticScene;

// A camera watching a generated scene, with the analysis behind it.
class Watch {
 public:
  explicit Watch(const SceneOptions& options) : scene_(options) {
    ResetModel(model_, scene_.width(), scene_.height());
  }
  // Fraction of the frame's pixels that changed.
  double Frame(double brightness = 1.0, std::vector<SceneObject> objects = {}) {
    const std::vector<uint8_t>& frame = scene_.Render(brightness, objects);
    return static_cast<double>(
               AnalyseFrame(model_, frame.data(), BestKernels())) /
           scene_.pixels();
  }
  SyntheticScene& scene() { return scene_; }

 private:
  SyntheticScene scene_;
  MotionModel model_;
};

TEST(Explore, Print) {
  struct Case {
    const char* what;
    SceneOptions options;
  };
  for (const Case& c : {Case{"noise 3", {320, 240, 3.0, 0, 1}},
                        Case{"noise 6", {320, 240, 6.0, 0, 2}},
                        Case{"noise 10", {320, 240, 10.0, 0, 2}},
                        Case{"jpeg 50 noise 3", {320, 240, 3.0, 50, 3}},
                        Case{"jpeg 30 noise 5", {320, 240, 5.0, 30, 3}}}) {
    Watch watch(c.options);
    std::vector<double> sums;
    for (int i = 0; i < 300; ++i) sums.push_back(watch.Frame());
    double maxWarm = 0, maxAfter = 0, maxLate = 0;
    for (int i = 1; i < 10; ++i) maxWarm = std::max(maxWarm, sums[i]);
    for (int i = 10; i < 60; ++i) maxAfter = std::max(maxAfter, sums[i]);
    for (int i = 60; i < 300; ++i) maxLate = std::max(maxLate, sums[i]);
    std::printf("%-20s warm %.4f judged %.4f late %.4f  [1..12]:", c.what,
                maxWarm, maxAfter, maxLate);
    for (int i = 1; i < 13; ++i) std::printf(" %.3f", sums[i]);
    std::printf("\n");
  }
  for (double step : {0.7, 0.8, 0.9, 1.1, 1.25, 1.4}) {
    Watch watch({320, 240, 3.0, 0, 4});
    for (int i = 0; i < 50; ++i) watch.Frame();
    std::printf("step %.2f:", step);
    for (int i = 0; i < 8; ++i) std::printf(" %.4f", watch.Frame(step));
    std::printf("\n");
  }
  {
    Watch watch({320, 240, 3.0, 0, 5});
    double worst = 0;
    for (int i = 0; i < 20; ++i) watch.Frame();
    for (int i = 0; i < 600; ++i)
      worst = std::max(worst, watch.Frame(1.0 + 0.3 * i / 600));
    std::printf("ramp up 30%%/600: %.4f\n", worst);
    worst = 0;
    for (int i = 0; i < 600; ++i)
      worst = std::max(worst, watch.Frame(1.3 - 0.3 * i / 600));
    std::printf("ramp down: %.4f\n", worst);
  }
  {
    Watch watch({320, 240, 3.0, 0, 6});
    double worst = 0;
    for (int i = 0; i < 20; ++i) watch.Frame();
    for (int i = 0; i < 300; ++i)
      worst = std::max(worst, watch.Frame(i % 2 ? 1.06 : 0.94));
    std::printf("flicker +-6%%: %.4f\n", worst);
  }
  for (double fraction : {0.05, 0.10}) {
    Watch watch({320, 240, 3.0, 0, 7});
    for (int i = 0; i < 60; ++i) watch.Frame();
    SceneObject object = ObjectCovering(watch.scene(), fraction, 20, 60);
    std::printf("object %.2f:", fraction);
    for (int i = 0; i < 30; ++i) {
      object.x = 20 + 6 * i;
      std::printf(" %.3f", watch.Frame(1.0, {object}));
    }
    std::printf("\n  gone:");
    for (int i = 0; i < 30; ++i) std::printf(" %.3f", watch.Frame());
    std::printf("\n");
    Watch still({320, 240, 3.0, 0, 8});
    for (int i = 0; i < 60; ++i) still.Frame();
    object.x = 100;
    std::printf("still object %.2f:", fraction);
    for (int i = 0; i < 40; ++i) {
      double s = still.Frame(1.0, {object});
      if (i % 4 == 0) std::printf(" %.3f", s);
    }
    std::printf("\n  gone:");
    for (int i = 0; i < 40; ++i) std::printf(" %.3f", still.Frame());
    std::printf("\n");
  }
}

}  // namespace
}  // namespace oculix::motiscope
