/*
 * Pins the row kernels down in two stages: hand-worked cases fix what the scalar table does, then
 * random rows check that each vector table the processor offers gives the same output as the
 * scalar one. Test patterns become bit masks, one bit a pixel with the lowest bit leftmost, and go
 * to the kernels with buffers that carry the padding words they may touch. Because the scalar
 * results are the reference for the second stage, a change to the arithmetic has to be reflected
 * in the hand-worked cases first. The generators have fixed seeds, so a failing row comes back on
 * the next run.
 */
#include "motiscope/row_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "motiscope/kernel_select.h"

namespace oculix::motiscope {
namespace {

// The floor and ceiling of a pixel's spread. In the cases below a calm pixel's spread stops
// sinking at 10 and stops rising at 63.
constexpr SpreadLimits kLimits{10, 63};

// A mask row, '#' for a changed pixel, with the zero words before and after
// it that countRow reads.
struct MaskRow {
  explicit MaskRow(const std::string& pattern)
      : words(MaskWords(static_cast<int>(pattern.size())) + 1 + kMaskPadding,
              0) {
    for (size_t x = 0; x < pattern.size(); ++x) {
      // The 1 skips the leading zero word: pixel 0 is bit 0 of words[1], pixel 64 is bit 0 of
      // words[2]. The shifted one must be 64 bits wide, since shifting an int would fail for the
      // upper pixels of a word.
      if (pattern[x] == '#') words[1 + x / 64] |= uint64_t{1} << (x % 64);
    }
  }
  // Points at the row's first real word, so that index -1 is still inside the vector. The pointer
  // is valid only while this MaskRow lives.
  const uint64_t* data() const { return words.data() + 1; }
  std::vector<uint64_t> words;
};

// The rows countRow gathers into, each with the padding the vector tables
// may touch; every pixel watched unless set otherwise.
struct Gathered {
  explicit Gathered(int width)
      : words(MaskWords(width) + kMaskPadding),
        watched(words, ~uint64_t{0}),
        lastCounted(words),
        changed(words),
        counted(words),
        turned(words) {}
  // Hands out pointers into the vectors, so this object must outlive the call, and a vector has to
  // be filled or replaced before gather() is called, not after.
  BlockGather gather() {
    return {watched.data(), lastCounted.data(), changed.data(), counted.data(),
            turned.data()};
  }
  // Must stay declared before the vectors: members are initialised in declaration order, and each
  // vector takes its size from this one.
  size_t words;
  std::vector<uint64_t> watched, lastCounted, changed, counted, turned;
};

// Like MaskRow but without the leading zero word. The size equals that of the vectors in Gathered
// for the same width, so the result can be assigned to them or compared with them whole.
std::vector<uint64_t> Bits(const std::string& pattern) {
  std::vector<uint64_t> words(MaskWords(static_cast<int>(pattern.size())) +
                              kMaskPadding);
  for (size_t x = 0; x < pattern.size(); ++x) {
    if (pattern[x] == '#') words[x / 64] |= uint64_t{1} << (x % 64);
  }
  return words;
}

// Counts `row` and gives its crowded pixels as a pattern.
uint32_t Count(const std::string& above, const std::string& row,
               const std::string& below, std::string* crowded = nullptr) {
  const MaskRow a(above), r(row), b(below);
  // The width comes from `row` alone, so the three patterns must have the same length.
  const int width = static_cast<int>(row.size());
  std::vector<uint64_t> words(MaskWords(width) + kMaskPadding);
  // A fresh Gathered for each call: everything watched and nothing counted before, so the count
  // depends only on the three rows.
  Gathered gathered(width);
  const uint32_t count = ScalarKernels().countRow(
      a.data(), r.data(), b.data(), words.data(), width, gathered.gather());
  if (crowded != nullptr) {
    crowded->clear();
    for (int x = 0; x < width; ++x) {
      *crowded += (words[x / 64] >> (x % 64)) & 1 ? '#' : '.';
    }
  }
  return count;
}

TEST(ScalarKernels, GrayAveragesRedWithBlueThenWithGreen) {
  // The third pixel settles both the rounding and the order. Halves round up, as avg(10, 31) is
  // 20.5 and gives 21; averaging red with green first would give avg(15, 31) = 23 instead of 21.
  const std::vector<uint8_t> rgb{0, 0, 0, 255, 255, 255, 10, 20, 31, 255, 0, 0};
  std::vector<uint8_t> gray(4);
  ScalarKernels().grayRow(rgb.data(), gray.data(), 4);
  // avg(avg(10, 31), 20) = avg(21, 20) = 21; avg(avg(255, 0), 0) = 64.
  EXPECT_EQ(gray, (std::vector<uint8_t>{0, 255, 21, 64}));
}

// A gain of 256 leaves the levels alone and 128 halves them, rounding down: 255 becomes 127.
// Results that would pass 255 stop there instead of wrapping, as 200 does at gain 510.
TEST(ScalarKernels, ScaleRowAppliesGainAndSaturates) {
  struct Case {
    uint32_t gain;
    std::vector<uint8_t> expected;
  };
  const std::vector<uint8_t> levels{0, 1, 100, 200, 255};
  for (const Case& c : std::vector<Case>{{256, {0, 1, 100, 200, 255}},
                                         {128, {0, 0, 50, 100, 127}},
                                         {320, {0, 1, 125, 250, 255}},
                                         {510, {0, 2, 200, 255, 255}}}) {
    std::vector<uint8_t> row = levels;
    ScalarKernels().scaleRow(row.data(), 5, c.gain);
    EXPECT_EQ(row, c.expected) << "gain " << c.gain;
  }
}

// A pixel is changed when its grey level differs from the background by more than the spread: with
// spread 30, level 130 against 100 is calm and 131 is changed. A calm pixel moves its background
// one level toward the grey level and its spread one level toward four times the difference: 105
// against 100 aims at 20, so 30 becomes 29. A changed pixel only ages, one step an epoch; at age 2
// the next epoch makes its level the background and resets the age, while the pixel is still
// flagged in that frame.
TEST(ScalarKernels, UpdateRowStepsTheModelAndFlagsChanges) {
  struct Case {
    const char* what;
    uint8_t gray, background, spread, age;
    bool epoch, held;
    uint8_t wantBackground, wantSpread, wantAge, wantChanged;
  };
  // Ages in epochs (0 to 2); the state byte holds age * kAgeStep + spread.
  const Case cases[] = {
      {"calm pixel, spread sinks to its floor", 100, 100, 10, 0, false, false,
       100, 10, 0, 0},
      {"noise within the spread", 105, 100, 30, 0, false, false, 101, 29, 0, 0},
      {"background steps down one level", 99, 100, 20, 0, false, false, 99, 19,
       0, 0},
      {"difference equal to the spread is no change", 130, 100, 30, 0, false,
       false, 101, 31, 0, 0},
      {"spread never passes its ceiling", 162, 100, 63, 0, false, false, 101,
       63, 0, 0},
      {"spread rises toward four times the difference", 110, 100, 20, 0, false,
       false, 101, 21, 0, 0},
      {"spread below its floor rises a level a frame", 100, 100, 5, 0, false,
       false, 100, 6, 0, 0},
      {"a calm frame clears the age", 100, 100, 20, 2, true, false, 100, 19, 0,
       0},
      {"changed pixel teaches nothing", 200, 100, 20, 0, false, false, 100, 20,
       0, 1},
      {"changed the other way", 0, 100, 20, 1, false, false, 100, 20, 1, 1},
      {"changed pixel ages at an epoch", 200, 100, 20, 0, true, false, 100, 20,
       1, 1},
      {"second epoch", 200, 100, 20, 1, true, false, 100, 20, 2, 1},
      {"third epoch: the change is taken in", 200, 100, 20, 2, true, false, 200,
       20, 0, 1},
      {"difference one above the spread", 131, 100, 30, 0, true, false, 100, 30,
       1, 1},
      {"held calm pixel keeps background, spread and age", 110, 100, 20, 1,
       true, true, 100, 20, 1, 0},
      {"held changed pixel ages all the same", 200, 100, 20, 1, true, true, 100,
       20, 2, 1},
      {"held changed pixel is taken in all the same", 200, 100, 20, 2, true,
       true, 200, 20, 0, 1},
  };
  for (const Case& c : cases) {
    // Averaging equal channels gives the same value back, so the grey level the kernel sees is
    // exactly the one in the case.
    const uint8_t rgb[3] = {c.gray, c.gray, c.gray};
    uint8_t background = c.background;
    uint8_t state = static_cast<uint8_t>(c.age * kAgeStep + c.spread);
    // Starts with all bits set, so the comparison with 0 or 1 also proves that the kernel writes
    // the whole word and clears the 63 bits past the single pixel.
    uint64_t changed = ~uint64_t{0};
    const uint64_t held = c.held ? 1 : 0;
    ScalarKernels().updateRow(rgb, &background, &state, &held, &changed, 1,
                              kLimits, c.epoch);
    EXPECT_EQ(background, c.wantBackground) << c.what;
    EXPECT_EQ(state & kSpreadMask, c.wantSpread) << c.what;
    EXPECT_EQ(state / kAgeStep, c.wantAge) << c.what;
    EXPECT_EQ(changed, c.wantChanged) << c.what;
  }
}

// Detection alone flags the pixels a model step would flag.
TEST(ScalarKernels, DetectRowFlagsWhatUpdateRowFlags) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> level(0, 255);
  // 200 pixels fill three mask words and 8 bits of a fourth, so a partly used last word is covered
  // too.
  const int width = 200;
  std::vector<uint8_t> rgb(3 * width), background(width), state(width);
  for (uint8_t& byte : rgb) byte = static_cast<uint8_t>(level(random));
  for (uint8_t& byte : background) byte = static_cast<uint8_t>(level(random));
  for (uint8_t& byte : state) byte = static_cast<uint8_t>(level(random));
  std::vector<uint64_t> detected(MaskWords(width)), updated(MaskWords(width));
  // Has to run before updateRow, which rewrites background and state in place; afterwards
  // detection would be judging a different model.
  ScalarKernels().detectRow(rgb.data(), background.data(), state.data(),
                            detected.data(), width);
  // Holds every other group of 8 pixels. Holding affects what a pixel learns, not whether it is
  // flagged, so the two masks must agree in both kinds of group.
  const std::vector<uint64_t> held(MaskWords(width), 0x00FF00FF00FF00FF);
  ScalarKernels().updateRow(rgb.data(), background.data(), state.data(),
                            held.data(), updated.data(), width, kLimits, true);
  EXPECT_EQ(detected, updated);
  // Guards against an empty pass: two masks without a single flagged pixel would also be equal.
  EXPECT_NE(detected, std::vector<uint64_t>(MaskWords(width), 0));
}

// Crowded pixels have 4 or more changed pixels in their 3x3 neighbourhood,
// whether changed themselves or not.
TEST(ScalarKernels, CountRowMarksCrowdedPixels) {
  // In the first case pixel 1 sees six changed pixels in columns 0 and 2, and pixel 3 sees three
  // in column 2 and one in column 4. Both are crowded, but neither is changed itself, so the count
  // is 0.
  std::string crowded;
  EXPECT_EQ(Count("#.#..", "#.#..", "#.#.#", &crowded), 0u);
  EXPECT_EQ(crowded, ".#.#.");
  EXPECT_EQ(Count(".....", ".##..", ".##..", &crowded), 2u);
  EXPECT_EQ(crowded, ".##..");
  EXPECT_EQ(Count(".....", "..#..", ".....", &crowded), 0u);
  EXPECT_EQ(crowded, ".....");
}

// A pixel counts when it is changed and crowded, its own bit included in the 4. The middle of a
// thin line sees only 3 and is dropped, while each pixel of a two by two block sees 4. In the word
// boundary case pixels 63 and 64 reach 4 only if each word takes in the edge bit of its neighbour.
TEST(ScalarKernels, CountRowDropsSpecksAndThinLines) {
  struct Case {
    const char* what;
    std::string above;
    std::string row;
    std::string below;
    uint32_t expected;
  };
  const Case cases[] = {
      {"nothing", ".....", ".....", ".....", 0},
      {"isolated speck", ".....", "..#..", ".....", 0},
      {"thin horizontal line", ".....", ".###.", ".....", 0},
      {"thin vertical line", "..#..", "..#..", "..#..", 0},
      {"two by two block", ".....", ".##..", ".##..", 2},
      {"solid area", "#####", "#####", "#####", 5},
      {"edges of the row see zeros beyond", "#####", "#...#", "#####", 2},
      {"unchanged pixel among changed ones", "###", "#.#", "###", 2},
      {"neighbours across a word boundary",
       std::string(63, '.') + "##" + std::string(63, '.'),
       std::string(63, '.') + "##" + std::string(63, '.'),
       std::string(128, '.'), 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Count(c.above, c.row, c.below), c.expected) << c.what;
  }
}

// Every vector table must give the scalar reference's results bit for bit,
// whatever the width (vector bodies and leftover pixels) and the values.
class VectorKernels : public ::testing::TestWithParam<const RowKernels*> {};

// Relies on AvailableKernels() listing the scalar table first and so never being empty. The result
// is empty when the processor offers no vector table.
std::vector<const RowKernels*> VectorTables() {
  std::vector<const RowKernels*> tables = AvailableKernels();
  tables.erase(tables.begin());  // the scalar reference itself
  return tables;
}

// Mostly widths at, just below and just above multiples of 16, 32 and 64, where vector bodies hand
// over to leftover pixels and masks start a new word. Width 1 leaves nothing but leftovers.
const int kWidths[] = {1,  15, 16,  17,  31,  32,  33,  63,  64,
                       65, 97, 255, 256, 257, 320, 511, 640, 768};

std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t count,
                                 int highest = 255) {
  // Draws int and narrows afterwards because the standard does not allow uint8_t as the type of
  // this distribution. `highest` is inclusive.
  std::uniform_int_distribution<int> value(0, highest);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(value(random));
  return bytes;
}

TEST_P(VectorKernels, GrayRowMatchesScalar) {
  std::mt19937 random(1);
  for (int width : kWidths) {
    const std::vector<uint8_t> rgb = RandomBytes(random, 3 * width);
    std::vector<uint8_t> want(width), got(width);
    ScalarKernels().grayRow(rgb.data(), want.data(), width);
    GetParam()->grayRow(rgb.data(), got.data(), width);
    EXPECT_EQ(got, want) << "width " << width;
  }
}

TEST_P(VectorKernels, ScaleRowMatchesScalar) {
  std::mt19937 random(2);
  // 255 and 257 lie right beside the gain that changes nothing; 128 and 510 are the lowest and
  // highest gains of the scalar test.
  for (uint32_t gain : {128u, 200u, 255u, 257u, 300u, 510u}) {
    for (int width : kWidths) {
      std::vector<uint8_t> want = RandomBytes(random, width);
      // Scaling works in place, so each table needs its own copy of the same row.
      std::vector<uint8_t> got = want;
      ScalarKernels().scaleRow(want.data(), width, gain);
      GetParam()->scaleRow(got.data(), width, gain);
      EXPECT_EQ(got, want) << "width " << width << " gain " << gain;
    }
  }
}

TEST_P(VectorKernels, UpdateRowMatchesScalar) {
  std::mt19937 random(3);
  for (bool epoch : {false, true}) {
    for (int width : kWidths) {
      // Grey levels near the background, far from it, and at both ends;
      // every spread and age, even an age the model never stores.
      const std::vector<uint8_t> rgb = RandomBytes(random, 3 * width);
      std::vector<uint8_t> background(width);
      ScalarKernels().grayRow(rgb.data(), background.data(), width);
      // Flipping only the low six bits keeps the background within 63 levels of the grey level,
      // the range the spreads cover. Calm and changed pixels both occur; independent random levels
      // would mostly be far apart.
      for (uint8_t& level : background) {
        level =
            static_cast<uint8_t>(level ^ (RandomBytes(random, 1)[0] & 0x3F));
      }
      const std::vector<uint8_t> state = RandomBytes(random, width);
      std::vector<uint64_t> held(MaskWords(width));
      // Fills the bits past the row's width as well, so a table that lets them leak into its
      // results is caught.
      for (uint64_t& word : held) {
        word = uint64_t{random()} << 32 | random();
      }
      std::vector<uint8_t> wantB = background, wantS = state;
      std::vector<uint8_t> gotB = background, gotS = state;
      // One word more than the row needs: it must stay untouched.
      std::vector<uint64_t> wantC(MaskWords(width) + 1, 0x5A5A);
      std::vector<uint64_t> gotC = wantC;
      ScalarKernels().updateRow(rgb.data(), wantB.data(), wantS.data(),
                                held.data(), wantC.data(), width, kLimits,
                                epoch);
      GetParam()->updateRow(rgb.data(), gotB.data(), gotS.data(), held.data(),
                            gotC.data(), width, kLimits, epoch);
      const std::string at =
          "width " + std::to_string(width) + (epoch ? ", epoch" : "");
      EXPECT_EQ(gotB, wantB) << at;
      EXPECT_EQ(gotS, wantS) << at;
      EXPECT_EQ(gotC, wantC) << at;
      EXPECT_EQ(wantC.back(), 0x5A5Au) << at;
      // In a partly used last word the bits above the width must be zero. A full last word has no
      // such bits, and a shift by 0 would wrongly demand that the whole word be zero.
      if (width % 64 != 0) {
        EXPECT_EQ(wantC[MaskWords(width) - 1] >> (width % 64), 0u)
            << "bits past the row, " << at;
      }
    }
  }
}

TEST_P(VectorKernels, DetectRowMatchesScalar) {
  std::mt19937 random(6);
  for (int width : kWidths) {
    const std::vector<uint8_t> rgb = RandomBytes(random, 3 * width);
    std::vector<uint8_t> background(width);
    ScalarKernels().grayRow(rgb.data(), background.data(), width);
    for (uint8_t& level : background) {
      level = static_cast<uint8_t>(level ^ (RandomBytes(random, 1)[0] & 0x3F));
    }
    const std::vector<uint8_t> state = RandomBytes(random, width);
    // The extra word with a known fill shows a write past the row's last mask word, as in the
    // updateRow test.
    std::vector<uint64_t> want(MaskWords(width) + 1, 0x5A5A);
    std::vector<uint64_t> got = want;
    ScalarKernels().detectRow(rgb.data(), background.data(), state.data(),
                              want.data(), width);
    GetParam()->detectRow(rgb.data(), background.data(), state.data(),
                          got.data(), width);
    EXPECT_EQ(got, want) << "width " << width;
    EXPECT_EQ(want.back(), 0x5A5Au) << "width " << width;
  }
}

// Blocks are 8 columns wide: a row of 16 pixels has two, the bytes 0 and 1
// of each tally word.
TEST(ScalarKernels, CountRowGathersBlocks) {
  // `last` is the set of pixels counted in the previous frame. A pixel has turned when it is
  // counted in one frame and not in the other, and lastCounted then takes over this frame's
  // counted pixels. In the calm row case pixels 0, 1 and 12 were counted before and are not now,
  // so the blocks get 2 and 1 turned pixels. In the unwatched case the first 4 pixels are masked
  // out, which leaves 4 in block 0 and 8 in block 1.
  struct Case {
    const char* what;
    std::string above, row, below, watched, last;
    uint32_t expected;
    uint8_t changed[2], counted[2], turned[2];
    std::string lastAfter;
  };
  const std::string calm(16, '.'), all(16, '#');
  const std::string left = "########........";
  const Case cases[] = {
      {"a filled block turns counted",
       left,
       left,
       left,
       all,
       calm,
       8,
       {8, 0},
       {8, 0},
       {8, 0},
       left},
      {"counted in both frames does not turn",
       left,
       left,
       left,
       all,
       left,
       8,
       {8, 0},
       {8, 0},
       {0, 0},
       left},
      {"a speck is changed, not counted",
       calm,
       "..........#.....",
       calm,
       all,
       calm,
       0,
       {0, 1},
       {0, 0},
       {0, 0},
       calm},
      {"a calm row turns what was counted",
       calm,
       calm,
       calm,
       all,
       "##..........#...",
       0,
       {0, 0},
       {0, 0},
       {2, 1},
       calm},
      {"unwatched pixels neither change nor count",
       all,
       all,
       all,
       "....############",
       calm,
       12,
       {4, 8},
       {4, 8},
       {4, 8},
       "....############"},
  };
  for (const Case& c : cases) {
    const MaskRow a(c.above), r(c.row), b(c.below);
    // The tallies start at zero, so what is read back below comes from this one row.
    Gathered gathered(16);
    gathered.watched = Bits(c.watched);
    gathered.lastCounted = Bits(c.last);
    std::vector<uint64_t> crowded(MaskWords(16) + kMaskPadding);
    EXPECT_EQ(ScalarKernels().countRow(a.data(), r.data(), b.data(),
                                       crowded.data(), 16, gathered.gather()),
              c.expected)
        << c.what;
    for (int block = 0; block < 2; ++block) {
      EXPECT_EQ((gathered.changed[0] >> (8 * block)) & 0xFF, c.changed[block])
          << c.what << ", block " << block;
      EXPECT_EQ((gathered.counted[0] >> (8 * block)) & 0xFF, c.counted[block])
          << c.what << ", block " << block;
      EXPECT_EQ((gathered.turned[0] >> (8 * block)) & 0xFF, c.turned[block])
          << c.what << ", block " << block;
    }
    // Compares the padding too: the scalar table must leave it zero.
    EXPECT_EQ(gathered.lastCounted, Bits(c.lastAfter)) << c.what;
  }
}

// Random rows of three densities, with random watch masks, last frames and
// tallies gathered from earlier rows.
TEST_P(VectorKernels, CountRowMatchesScalar) {
  std::mt19937 random(4);
  struct Case {
    int density;  // percent of pixels changed
    int watched;  // percent of pixels watched
    int last;     // percent of pixels counted in the last frame
  };
  const Case cases[] = {{5, 100, 0},  {50, 100, 50}, {95, 100, 95},
                        {50, 50, 20}, {95, 10, 90},  {0, 100, 30}};
  // Builds a mask word bit by bit, each bit set with the given chance. The bool is widened to 64
  // bits before the shift, which goes up to 63.
  const auto word = [&](int percent) {
    uint64_t bits = 0;
    std::bernoulli_distribution set(percent / 100.0);
    for (int bit = 0; bit < 64; ++bit) bits |= uint64_t{set(random)} << bit;
    return bits;
  };
  for (const Case& c : cases) {
    std::bernoulli_distribution changed(c.density / 100.0);
    for (int width : kWidths) {
      std::string rows[3];
      for (std::string& row : rows) {
        for (int x = 0; x < width; ++x) row += changed(random) ? '#' : '.';
      }
      const MaskRow a(rows[0]), r(rows[1]), b(rows[2]);
      const int words = MaskWords(width);
      Gathered want(width);
      for (int w = 0; w < words; ++w) {
        want.watched[w] = word(c.watched);
        // The row's own bits are zero past its width, so the mask keeps last-counted pixels inside
        // the row as well as inside the watched area.
        want.lastCounted[w] = word(c.last) & r.data()[w] & want.watched[w];
        // Up to seven rows gathered before: room for one more.
        want.changed[w] = word(50) & 0x3F3F3F3F3F3F3F3F;
        // A row adds at most 8 to a block's byte. The three masks cap the starting tallies at 63,
        // 31 and 15, so the sums reach at most 71, 39 and 23 and never carry into the next block's
        // byte.
        want.counted[w] = word(50) & 0x1F1F1F1F1F1F1F1F;
        want.turned[w] = word(50) & 0x0F0F0F0F0F0F0F0F;
      }
      // Copies the vectors themselves, so the two tables update separate tallies, and the order in
      // which the calls below are evaluated does not matter.
      Gathered got = want;
      std::vector<uint64_t> wantCrowded(words + kMaskPadding);
      std::vector<uint64_t> gotCrowded = wantCrowded;
      const std::string at = "width " + std::to_string(width) + " density " +
                             std::to_string(c.density) + " watched " +
                             std::to_string(c.watched) + " last " +
                             std::to_string(c.last);
      EXPECT_EQ(
          GetParam()->countRow(a.data(), r.data(), b.data(), gotCrowded.data(),
                               width, got.gather()),
          ScalarKernels().countRow(a.data(), r.data(), b.data(),
                                   wantCrowded.data(), width, want.gather()))
          << at;
      // Cuts off the padding before comparing, because vector tables may write there and need not
      // leave what the scalar table leaves.
      const auto row = [&](const std::vector<uint64_t>& v) {
        return std::vector<uint64_t>(v.begin(), v.begin() + words);
      };
      EXPECT_EQ(row(gotCrowded), row(wantCrowded)) << "crowded, " << at;
      EXPECT_EQ(row(got.lastCounted), row(want.lastCounted))
          << "last counted, " << at;
      EXPECT_EQ(row(got.changed), row(want.changed)) << "changed, " << at;
      EXPECT_EQ(row(got.counted), row(want.counted)) << "counted, " << at;
      EXPECT_EQ(row(got.turned), row(want.turned)) << "turned, " << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    ThisProcessor, VectorKernels, ::testing::ValuesIn(VectorTables()),
    [](const ::testing::TestParamInfo<const RowKernels*>& info) {
      // GoogleTest accepts only letters, digits and underscores in these names and needs them to
      // be unique, which binds the `name` of every table.
      return std::string(info.param->name);
    });
// With no vector table the list of values is empty and no test is generated, which GoogleTest
// would otherwise report as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(VectorKernels);

}  // namespace
}  // namespace oculix::motiscope
