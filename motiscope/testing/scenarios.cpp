#include "motiscope/testing/scenarios.h"

#include <algorithm>
#include <cmath>

#include "motiscope/motion_model.h"

namespace oculix::motiscope::testing {
namespace {

using Kind = Goal::Kind;

// A calm level the light changes must stay under, as oculix's users ask.
constexpr double kQuiet = 0.01;
// What a noise-only view reports: nothing.
constexpr double kSilent = 0.0005;

// Walking pace, pixels a frame across a 640-wide view.
constexpr double kWalk = 8.0;

struct Geometry {
  int width;
  int height;
  double scale;  // of the 640-wide frame the speeds are given for
  int personWidth;
  int personHeight;
  int personTop;
  Cast cast;
};

Geometry Measure(int width, int height, const Cast& cast = {}) {
  // A person: 5 percent of the view (or the cast's share), 3 wide to 4
  // high.
  const double area = cast.personShare * width * height;
  Geometry g{width, height, width / 640.0, 0, 0, 0, cast};
  g.personWidth = static_cast<int>(std::ceil(std::sqrt(area * 3.0 / 4.0)));
  g.personHeight = static_cast<int>(std::ceil(area / g.personWidth));
  g.personTop = (height - g.personHeight) / 2;
  return g;
}

SceneObject Person(const Geometry& g, int x) {
  SceneObject person;
  person.x = x;
  person.y = g.personTop;
  person.width = g.personWidth;
  person.height = g.personHeight;
  person.red = g.cast.red;
  person.green = g.cast.green;
  person.blue = g.cast.blue;
  return person;
}

// Pixels covered after `frames` frames at `speed` (per 640-wide frame).
int Travel(const Geometry& g, double speed, int frames) {
  return static_cast<int>(std::floor(speed * g.scale * frames));
}

// Frames needed to travel `pixels` at `speed`.
int FramesFor(const Geometry& g, double speed, int pixels) {
  return static_cast<int>(std::ceil(pixels / (speed * g.scale)));
}

// The frame at which the event of each scenario starts: after the warm-up,
// the model's settling time (oculix's calibration) and 5 seconds of calm.
int EventFrame(int fps) {
  return std::max(kWarmUpFrames + 5 * fps,
                  static_cast<int>(kSettleFrames) + 5 * fps);
}

std::string Rate(int fps) { return ", " + std::to_string(fps) + " fps"; }

SceneOptions Options(const Geometry& g, double noise, bool plain = false) {
  SceneOptions options;
  options.width = g.width;
  options.height = g.height;
  options.noise = noise;
  options.plain = plain;
  options.seed = 7;
  options.backdrop = g.cast.backdrop;
  return options;
}

// Noise and exposure steps do not depend on the frame rate; a ramp does.
void AddCalm(std::vector<Scenario>& out, const Geometry& g, int fps) {
  const int start = EventFrame(fps);
  const bool anyRate = fps == 10;
  for (double noise : {3.0, 6.0}) {
    if (!anyRate) break;
    const int end = start + 60 * fps;
    const double level = noise < 4 ? kSilent : kQuiet;
    out.push_back(
        {"calm view, noise " + std::to_string(int(noise)) + Rate(fps),
         Options(g, noise),
         fps,
         end,
         [](int) { return View{}; },
         {{Kind::kEveryBelow, "a minute", kWarmUpFrames, end, level}}});
  }
  for (double change : {0.3, -0.3}) {
    const int length = 60 * fps;
    const int end = start + length + 5 * fps;
    out.push_back({std::string(change > 0 ? "30 % brighter" : "30 % darker") +
                       " over a minute" + Rate(fps),
                   Options(g, 3.0),
                   fps,
                   end,
                   [=](int i) {
                     const double done =
                         std::clamp(double(i - start) / length, 0.0, 1.0);
                     return View{1.0 + change * done, {}, {}};
                   },
                   {{Kind::kEveryBelow, "the ramp and after", kWarmUpFrames,
                     end, kQuiet}}});
  }
  for (double step : {0.06, -0.06}) {
    if (!anyRate) break;
    const int end = start + 20 * fps;
    out.push_back(
        {std::string(step > 0 ? "exposure 6 % up" : "exposure 6 % down") +
             " at once" + Rate(fps),
         Options(g, 3.0),
         fps,
         end,
         [=](int i) {
           return View{i < start ? 1.0 : 1.0 + step, {}, {}};
         },
         {{Kind::kEveryBelow, "the step and after", kWarmUpFrames, end,
           kQuiet}}});
  }
}

void AddCreeping(std::vector<Scenario>& out, const Geometry& g, int fps) {
  const int start = EventFrame(fps);
  // Dark clothes on a textured and on a plain wall at every speed; at the
  // slowest, also clothes only about 25 grey levels darker than a plain
  // wall.
  struct Creep {
    bool plain;
    bool pale;
    double speed;
  };
  const Creep kinds[] = {{false, false, 1.0}, {false, false, 2.0},
                         {false, false, 4.0}, {true, false, 1.0},
                         {true, false, 2.0},  {true, false, 4.0},
                         {true, true, 1.0}};
  for (const Creep& kind : kinds) {
    const double speed = kind.speed;
    // From just outside the left edge until the right edge is reached.
    const int inside = start + FramesFor(g, speed, g.personWidth);
    const int end = start + FramesFor(g, speed, g.width);
    SceneObject person = Person(g, 0);
    if (kind.pale) {
      person.red = 122;
      person.green = 115;
      person.blue = 108;
    }
    out.push_back({"creeps in at " + std::to_string(static_cast<int>(speed)) +
                       " px/frame, " + (kind.plain ? "plain" : "textured") +
                       " wall" + (kind.pale ? ", clothes near its grey" : "") +
                       Rate(fps),
                   Options(g, 3.0, kind.plain),
                   fps,
                   end,
                   [=](int i) {
                     View view;
                     if (i > start) {
                       SceneObject moved = person;
                       moved.x = Travel(g, speed, i - start) - g.personWidth;
                       view.objects.push_back(moved);
                     }
                     return view;
                   },
                   {{Goal::Kind::kPeakAbove, "seen before wholly inside", start,
                     inside, kAlarmLevel},
                    {Goal::Kind::kEveryAbove, "seen all the way across", inside,
                     end, kAlarmLevel}}});
  }
}

void AddStaying(std::vector<Scenario>& out, const Geometry& g, int fps) {
  const int start = EventFrame(fps);
  const int spot = (g.width - g.personWidth) / 2;
  // Walks in from the left edge and stands still in the middle.
  {
    const int still = start + FramesFor(g, kWalk, spot + g.personWidth);
    const int end = still + 123 * fps;
    out.push_back({"walks in and stands still" + Rate(fps),
                   Options(g, 3.0),
                   fps,
                   end,
                   [=](int i) {
                     View view;
                     if (i > start) {
                       const int x =
                           Travel(g, kWalk, i - start) - g.personWidth;
                       view.objects.push_back(Person(g, std::min(x, spot)));
                     }
                     return view;
                   },
                   {{Kind::kEveryAbove, "standing, first 30 s", still,
                     still + 30 * fps, kAlarmLevel},
                    {Kind::kEveryBelow, "absorbed 2 min after",
                     still + 120 * fps, end, kQuiet}}});
  }
  // Something light-coloured is put down and stays: a lasting change.
  {
    const int end = start + 123 * fps;
    SceneObject box = Person(g, g.width / 8);
    box.red = 215;
    box.green = 200;
    box.blue = 170;
    out.push_back(
        {"a box is put down and stays" + Rate(fps),
         Options(g, 3.0),
         fps,
         end,
         [=](int i) {
           return i < start ? View{} : View{1.0, {box}, {}};
         },
         {{Kind::kEveryAbove, "its first frame", start, start + 1, kAlarmLevel},
          {Kind::kEveryBelow, "absorbed 2 min after", start + 120 * fps, end,
           kQuiet}}});
  }
  // A person in the view from the first frame walks out to the right,
  // starting at frame `leaves`; `goals` gets the frame they are gone at and
  // the scenario's end, `after` frames later.
  const auto leaving =
      [&](const std::string& name, int leaves, int after,
          const std::function<std::vector<Goal>(int gone, int end)>& goals) {
        const int gone = leaves + FramesFor(g, kWalk, g.width - spot);
        out.push_back(
            {name + Rate(fps), Options(g, 3.0), fps, gone + after,
             [=](int i) {
               View view;
               if (i < gone) {
                 view.objects.push_back(Person(
                     g,
                     spot + (i > leaves ? Travel(g, kWalk, i - leaves) : 0)));
               }
               return view;
             },
             goals(gone, gone + after)});
      };
  leaving("present at start, then leaves", start, 123 * fps,
          [&](int gone, int end) {
            return std::vector<Goal>{{Kind::kEveryBelow, "calm while present",
                                      kWarmUpFrames, start, kSilent},
                                     {Kind::kEveryBelow, "absorbed 2 min after",
                                      gone + 120 * fps, end, kQuiet}};
          });
  // Whoever started oculix walks out of the view while it calibrates: the
  // view behind them is calm again a second after they are gone, so
  // calibration can arm.
  leaving("present at start, leaves during calibration", kWarmUpFrames,
          30 * fps, [&](int gone, int end) {
            return std::vector<Goal>{{Kind::kEveryBelow,
                                      "calm a second after leaving", gone + fps,
                                      end, kQuiet}};
          });
}

// A number in [-1, 1] that looks random, fixed for a frame.
double Jitter(int frame) {
  uint32_t h = static_cast<uint32_t>(frame) * 2654435761u;
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  return (h & 0xFFFF) / 32767.5 - 1.0;
}

void AddWeather(std::vector<Scenario>& out, const Geometry& g) {
  const int fps = 10;
  // The weather from the first frame, judged after 30 seconds of it; at a
  // minute a person walks across the ground, from the left edge to the
  // right.
  const int quietFrom = 30 * fps;
  const int start = 60 * fps;
  const int inside = start + FramesFor(g, kWalk, g.personWidth);
  const int end = start + FramesFor(g, kWalk, g.width);
  const int personTop = g.height * 55 / 100;
  // Each weather's view of frame i, before the person.
  struct Sky {
    std::string name;
    double noise;
    std::function<void(int frame, View& view)> weather;
  };
  const Sky skies[] = {
      {"leaves swaying in the wind", 3.0,
       [](int, View& view) { view.weather.leafSway = 3.0; }},
      {"camera swaying by under a pixel", 3.0,
       [](int i, View& view) {
         view.weather.cameraX = 0.7 * std::sin(i * 0.9);
         view.weather.cameraY = 0.4 * std::sin(i * 0.7 + 1.0);
       }},
      {"heavy rain, streaks of one frame", 3.0,
       [](int, View& view) { view.weather.rain = 0.03; }},
      {"snow falling", 3.0, [](int, View& view) { view.weather.snow = 0.01; }},
      {"light flickering by 5 % a frame", 3.0,
       [](int i, View& view) { view.brightness = 1.0 + 0.05 * Jitter(i); }},
      {"night: dim view, strong sensor noise", 10.0,
       [](int, View& view) { view.brightness = 0.3; }},
      {"a cloud's shadow drifting across", 3.0,
       [](int i, View& view) { view.weather.cloud = -0.5 + i / 900.0; }},
  };
  for (const Sky& sky : skies) {
    SceneOptions options = Options(g, sky.noise);
    options.outdoor = true;
    const auto weather = sky.weather;
    out.push_back(
        {sky.name + Rate(fps),
         options,
         fps,
         end,
         [=](int i) {
           View view;
           weather(i, view);
           if (i > start) {
             SceneObject person =
                 Person(g, Travel(g, kWalk, i - start) - g.personWidth);
             person.y = personTop;
             view.objects.push_back(person);
           }
           return view;
         },
         {{Kind::kFewAbove, "calibration arms", kWarmUpFrames,
           kWarmUpFrames + kJudgedFrames, kAlarmLevel, 0.6},
          {Kind::kEveryBelow, "quiet after 30 s", quietFrom, start, kQuiet},
          {Kind::kMostAbove, "person seen walking across", inside, end,
           kAlarmLevel, 0.9}}});
  }
}

// A person walking across the lower half of the view from the left edge,
// from frame `start` on.
View WithWalker(const Geometry& g, View view, int frame, int start) {
  if (frame > start) {
    SceneObject person =
        Person(g, Travel(g, kWalk, frame - start) - g.personWidth);
    person.y = g.height * 55 / 100;
    view.objects.push_back(person);
  }
  return view;
}

void AddLight(std::vector<Scenario>& out, const Geometry& g) {
  const int fps = 10;
  const int change = EventFrame(fps);
  // The person sets off 5 seconds after the change, and is wholly inside
  // `cross` frames later, gone at `across`.
  const int walks = change + 5 * fps;
  const int cross = FramesFor(g, kWalk, g.personWidth);
  const int across = FramesFor(g, kWalk, g.width);
  const auto lightAndWalker = [&](const std::string& name, SceneOptions options,
                                  std::function<void(int, View&)> light) {
    const int end = walks + across;
    out.push_back({name + Rate(fps),
                   options,
                   fps,
                   end,
                   [=](int i) {
                     View view;
                     light(i, view);
                     return WithWalker(g, view, i, walks);
                   },
                   {{Kind::kFewAbove, "calibration arms", kWarmUpFrames,
                     kWarmUpFrames + kJudgedFrames, kAlarmLevel, 0.6},
                    {Kind::kEveryBelow, "the change and 5 s after", change - 1,
                     walks, kQuiet},
                    {Kind::kMostAbove, "person seen walking across",
                     walks + cross, end, kAlarmLevel, 0.9}}});
  };
  SceneOptions room = Options(g, 3.0);
  lightAndWalker("room lamp switched off", room, [=](int i, View& view) {
    view.weather.lamp = i < change ? 1.0 : 0.0;
  });
  // Dusk: a dim colour view until the camera turns to infrared, brighter.
  SceneOptions dusk = Options(g, 6.0);
  dusk.outdoor = true;
  lightAndWalker("camera turns to infrared at dusk", dusk,
                 [=](int i, View& view) {
                   view.brightness = i < change ? 0.35 : 0.7;
                   view.weather.infrared = i >= change;
                 });
  // Night; a car's lights sweep the ground in 2.5 s, and again every 4
  // seconds while the person walks.
  SceneOptions night = Options(g, 10.0);
  night.outdoor = true;
  lightAndWalker("headlights sweep the ground at night", night,
                 [=](int i, View& view) {
                   view.brightness = 0.3;
                   const int since = i - change;
                   if (since < 0) return;
                   const int sweep = since % (4 * fps);
                   if (sweep < 25)
                     view.weather.headlights = -0.2 + 1.4 * sweep / 25.0;
                 });
  // Night in infrared; a moth darts past the lens in 0.6 s.
  SceneOptions infrared = Options(g, 6.0);
  infrared.outdoor = true;
  lightAndWalker("insect darts past the lens in infrared", infrared,
                 [=](int i, View& view) {
                   view.brightness = 0.6;
                   view.weather.infrared = true;
                   const int since = i - change;
                   if (since >= 0 && since < 6) {
                     view.weather.blobX = -0.1 + 1.2 * since / 5.0;
                     view.weather.blobY = 0.3 + 0.08 * since;
                   }
                 });
  // The room dark, calm; the intruder walks in through a door and switches
  // the lamp on in the same frame.
  {
    const int door = g.width / 8;
    const int end = change + across;
    out.push_back(
        {"lamp switched on as the intruder walks in" + Rate(fps),
         room,
         fps,
         end + 5 * fps,
         [=](int i) {
           View view;
           view.weather.lamp = i < change ? 0.0 : 1.0;
           if (i >= change && i < end) {
             SceneObject person =
                 Person(g, door + Travel(g, kWalk, i - change));
             view.objects.push_back(person);
           }
           return view;
         },
         {{Kind::kFewAbove, "calibration arms", kWarmUpFrames,
           kWarmUpFrames + kJudgedFrames, kAlarmLevel, 0.6},
          {Kind::kEveryAbove, "seen as the light comes on", change, change + 1,
           kAlarmLevel},
          {Kind::kMostAbove, "seen walking on", change,
           change + FramesFor(g, kWalk, g.width - door - g.personWidth),
           kAlarmLevel, 0.9},
          {Kind::kEveryBelow, "calm once they are gone", end + fps,
           end + 5 * fps, kQuiet}}});
  }
  // A person passing right in front of the lens: a quarter of the view,
  // across in a second.
  {
    const int end = change + 10;
    out.push_back(
        {"person passes close to the lens in infrared" + Rate(fps),
         infrared,
         fps,
         end,
         [=](int i) {
           View view;
           view.brightness = 0.6;
           view.weather.infrared = true;
           if (i >= change) {
             SceneObject near;
             near.width = g.width / 3;
             near.height = g.height * 3 / 4;
             near.x = -near.width + (g.width + near.width) * (i - change) / 10;
             near.y = g.height / 8;
             view.objects.push_back(near);
           }
           return view;
         },
         {{Kind::kMostAbove, "seen", change + 1, end - 1, kAlarmLevel, 1.0}}});
  }
  // One corrupt frame between calm ones; a lens covered for good.
  out.push_back({"one corrupt frame" + Rate(fps),
                 room,
                 fps,
                 change + 10 * fps,
                 [=](int i) {
                   View view;
                   view.weather.corrupt = i == change;
                   return view;
                 },
                 {{Kind::kEveryBelow, "the frame and after", change - 1,
                   change + 10 * fps, kQuiet}}});
  out.push_back({"lens covered" + Rate(fps),
                 room,
                 fps,
                 change + 5 * fps,
                 [=](int i) {
                   View view;
                   view.weather.covered = i >= change;
                   return view;
                 },
                 {{Kind::kEveryAbove, "from its second frame", change + 1,
                   change + 5 * fps, kAlarmLevel}}});
}

}  // namespace

std::vector<Scenario> LightScenarios(int width, int height, const Cast& cast) {
  std::vector<Scenario> out;
  AddLight(out, Measure(width, height, cast));
  return out;
}

std::vector<Scenario> WeatherScenarios(int width, int height,
                                       const Cast& cast) {
  std::vector<Scenario> out;
  AddWeather(out, Measure(width, height, cast));
  return out;
}

std::vector<Scenario> AllScenarios(int width, int height) {
  const Geometry g = Measure(width, height);
  std::vector<Scenario> out;
  for (int fps : {10, 30}) {
    AddCalm(out, g, fps);
    AddCreeping(out, g, fps);
    AddStaying(out, g, fps);
  }
  return out;
}

uint32_t FrameTimeMs(const Scenario& scenario, int frame) {
  constexpr uint32_t kStart = 0xFFFFFFFFu - 30000;
  return kStart + static_cast<uint32_t>(int64_t{frame} * 1000 / scenario.fps);
}

bool Meets(const Goal& goal, const std::vector<double>& fractions,
           double* worst) {
  const auto first = fractions.begin() + goal.from;
  const auto last = fractions.begin() + goal.to;
  if (goal.kind == Kind::kMostAbove || goal.kind == Kind::kFewAbove) {
    const auto above = std::count_if(
        first, last, [&](double fraction) { return fraction > goal.level; });
    *worst = static_cast<double>(above) / static_cast<double>(last - first);
    return goal.kind == Kind::kMostAbove ? *worst >= goal.frames
                                         : *worst <= goal.frames;
  }
  if (goal.kind == Kind::kEveryAbove) {
    *worst = *std::min_element(first, last);
    return *worst > goal.level;
  }
  *worst = *std::max_element(first, last);
  return goal.kind == Kind::kEveryBelow ? *worst < goal.level
                                        : *worst > goal.level;
}

}  // namespace oculix::motiscope::testing
