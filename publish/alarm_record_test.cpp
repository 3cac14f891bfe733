#include "publish/alarm_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "publish/alarm_time.h"
#include "publish/testing/read_only_folder.h"
#include "tests/support/jpeg_picture.h"
#include "tests/support/test_folder.h"

namespace oculix {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;

// 2026-12-17 03:15:02.123 UTC.
const std::chrono::system_clock::time_point kFirstAlarm{
    std::chrono::milliseconds(1797477302123)};

// Left half deep red, right half deep blue: a picture whose colours show
// whether the frame reached the file unchanged.
std::vector<unsigned char> TwoColourFrame() {
  std::vector<unsigned char> frame(size_t{kWidth} * kHeight * 3);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      unsigned char* pixel = &frame[(size_t{y} * kWidth + x) * 3];
      const bool left = x < kWidth / 2;
      pixel[0] = left ? 200 : 20;
      pixel[1] = left ? 30 : 40;
      pixel[2] = left ? 40 : 210;
    }
  }
  return frame;
}

class AlarmRecordTest : public ::testing::Test {
 protected:
  AlarmRecordTest() { fs::create_directories("public_html"); }

  std::unique_ptr<AlarmRecord> MakeRecord(AlarmRecordLimits limits = {}) {
    return std::make_unique<AlarmRecord>(
        NativeSystemCalls(), "public_html",
        [this](const Status& outcome) { outcomes.push_back(outcome); }, limits);
  }

  // The alarm `seconds` after the first one, at the tick that many seconds
  // later.
  AlarmPicture KeepAt(AlarmRecord& record, int64_t milliseconds) {
    return record.Keep(frame.data(), kWidth, kHeight,
                       static_cast<uint32_t>(5000 + milliseconds),
                       kFirstAlarm + std::chrono::milliseconds(milliseconds));
  }

  // The record's pictures and other files in "alarms", sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("public_html/alarms")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string Page() const { return folder.Read("public_html/alarms.html"); }

  testing::TestFolder folder;
  std::vector<unsigned char> frame = TwoColourFrame();
  std::vector<Status> outcomes;  // read after Flush
};

TEST_F(AlarmRecordTest, KeepsTheFrameAsAPictureAndListsIt) {
  auto record = MakeRecord();
  const AlarmPicture picture = KeepAt(*record, 0);
  record->Flush();

  const std::string name = DescribeMoment(kFirstAlarm).stem + ".jpg";
  EXPECT_EQ(picture.path,
            (fs::current_path() / "public_html/alarms" / name).string());
  EXPECT_EQ(picture.time, DescribeMoment(kFirstAlarm).iso);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0]) << outcomes[0].reason();
  EXPECT_THAT(Files(), ElementsAre(name));  // no temporary file left

  const testing::Picture decoded = testing::DecodeJpeg(picture.path);
  ASSERT_EQ(decoded.width, kWidth);
  ASSERT_EQ(decoded.height, kHeight);
  auto near = [](int value, int expected) {
    return std::abs(value - expected) <= 12;
  };
  const unsigned char* left = &decoded.pixels[(24 * kWidth + 8) * 3];
  const unsigned char* right = &decoded.pixels[(24 * kWidth + 56) * 3];
  EXPECT_TRUE(near(left[0], 200) && near(left[1], 30) && near(left[2], 40))
      << int(left[0]) << "," << int(left[1]) << "," << int(left[2]);
  EXPECT_TRUE(near(right[0], 20) && near(right[1], 40) && near(right[2], 210))
      << int(right[0]) << "," << int(right[1]) << "," << int(right[2]);

  const std::string page = Page();
  EXPECT_THAT(page, HasSubstr("<img src=\"alarms/" + name + "\""));
  EXPECT_THAT(page, HasSubstr(PictureTimeText(name)));
  EXPECT_THAT(page, HasSubstr("name=\"viewport\""));
  EXPECT_THAT(page, Not(HasSubstr("<script")));
}

// During a continuing alarm the command still gets a picture: the newest,
// until a second has passed. Ticks are measured across their wrap.
TEST_F(AlarmRecordTest, TakesAtMostOnePictureASecond) {
  struct Case {
    uint32_t firstTick;
    uint32_t laterTick;
    bool newPicture;
  };
  const Case cases[] = {{5000, 5999, false},
                        {5000, 6000, true},
                        {0xFFFFFF00u, 0xFFFFFF00u + 999, false},
                        {0xFFFFFF00u, 0xFFFFFF00u + 1000, true}};
  for (const Case& c : cases) {
    fs::remove_all("public_html/alarms");
    auto record = MakeRecord();
    const AlarmPicture first =
        record->Keep(frame.data(), kWidth, kHeight, c.firstTick, kFirstAlarm);
    record->Flush();
    const auto later =
        kFirstAlarm + std::chrono::milliseconds(
                          static_cast<uint32_t>(c.laterTick - c.firstTick));
    const AlarmPicture second =
        record->Keep(frame.data(), kWidth, kHeight, c.laterTick, later);
    record->Flush();
    EXPECT_EQ(second.time, DescribeMoment(later).iso);
    EXPECT_EQ(second.path != first.path, c.newPicture) << c.laterTick;
    EXPECT_EQ(Files().size(), c.newPicture ? 2u : 1u) << c.laterTick;
  }
}

TEST_F(AlarmRecordTest, KeepsTheNewestPicturesWithinTheCount) {
  folder.Write("public_html/alarms/notes.txt", "mine");
  auto record = MakeRecord({.kept = {.alarms = 3}});
  std::vector<std::string> names;
  for (int second = 0; second < 5; ++second) {
    KeepAt(*record, second * 1000);
    record->Flush();
    names.push_back(
        DescribeMoment(kFirstAlarm + std::chrono::seconds(second)).stem +
        ".jpg");
  }
  EXPECT_THAT(Files(), ElementsAre(names[2], names[3], names[4], "notes.txt"));
  // Newest first on the page, and the deleted ones are gone from it.
  const std::string page = Page();
  const size_t newest = page.find(names[4]);
  const size_t middle = page.find(names[3]);
  const size_t oldest = page.find(names[2]);
  EXPECT_NE(newest, std::string::npos);
  EXPECT_LT(newest, middle);
  EXPECT_LT(middle, oldest);
  EXPECT_EQ(page.find(names[1]), std::string::npos);
  EXPECT_THAT(page, HasSubstr("3 alarms"));
}

// The default limits: 500 pictures or 200 MB, whichever comes first.
TEST_F(AlarmRecordTest, DefaultLimitsHoldByCountAndBySize) {
  // 500 older pictures: the new one pushes the oldest out.
  for (int i = 0; i < 500; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "20200101-00%04d-000.jpg", i);
    folder.Write(std::string("public_html/alarms/") + name, "x");
  }
  auto record = MakeRecord();
  KeepAt(*record, 0);
  record->Flush();
  auto files = Files();
  EXPECT_EQ(files.size(), 500u);
  EXPECT_EQ(files.front(), "20200101-000001-000.jpg");
  EXPECT_EQ(files.back(), DescribeMoment(kFirstAlarm).stem + ".jpg");

  // Three older pictures of 90 MB each (sparse files): with the new one,
  // only two of them fit in 200 MB.
  fs::remove_all("public_html/alarms");
  for (const char* name : {"20200101-000000-000.jpg", "20200102-000000-000.jpg",
                           "20200103-000000-000.jpg"}) {
    folder.Write(std::string("public_html/alarms/") + name, "");
    fs::resize_file(std::string("public_html/alarms/") + name,
                    90ull * 1000 * 1000);
  }
  KeepAt(*record, 1000);
  record->Flush();
  files = Files();
  EXPECT_THAT(
      files,
      ElementsAre(
          "20200102-000000-000.jpg", "20200103-000000-000.jpg",
          DescribeMoment(kFirstAlarm + std::chrono::seconds(1)).stem + ".jpg"));
  for (const Status& outcome : outcomes)
    EXPECT_TRUE(outcome) << outcome.reason();
}

// A clip counts with its picture as one alarm, its bytes count too, and
// the two go together, oldest first; a clip still being written is neither
// counted, listed nor deleted. The WebM clips of an earlier version in a
// folder upgraded in place count, play and go the same way.
TEST_F(AlarmRecordTest, LimitsCountTheClipsToo) {
  struct Case {
    const char* name;
    AlarmRecordLimits limits;
    uint64_t clipBytes;
    std::vector<std::string> kept;  // older stems that stay
  };
  const Case cases[] = {
      {"by count",
       {.kept = {.alarms = 3}},
       1000,
       {"20200103-000000-000", "20200104-000000-000"}},
      // Clips of half the bytes: the newest older alarm fits beside the new
      // picture, the next would pass the limit although its picture is
      // small.
      {"by size", {}, AlarmFolderLimits{}.bytes / 2, {"20200104-000000-000"}},
  };
  // The first and third alarms have clips of an earlier version.
  auto clipOf = [](const std::string& stem) {
    return stem + (stem[7] == '1' || stem[7] == '3' ? ".webm" : ".mp4");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("public_html/alarms");
    for (const char* stem : {"20200101-000000-000", "20200102-000000-000",
                             "20200103-000000-000", "20200104-000000-000"}) {
      const std::string base = std::string("public_html/alarms/") + stem;
      folder.Write(base + ".jpg", "picture");
      folder.Write("public_html/alarms/" + clipOf(stem), "");
      fs::resize_file("public_html/alarms/" + clipOf(stem), c.clipBytes);
    }
    folder.Write("public_html/alarms/20200105-000000-000.mp4.tmp", "half");
    folder.Write("public_html/alarms/20200105-000000-000.webm.tmp", "half");
    auto record = MakeRecord(c.limits);
    const AlarmPicture picture = KeepAt(*record, 0);
    record->Flush();
    std::vector<std::string> expected;
    for (const std::string& stem : c.kept) {
      expected.push_back(stem + ".jpg");
      expected.push_back(clipOf(stem));
    }
    expected.push_back("20200105-000000-000.mp4.tmp");
    expected.push_back("20200105-000000-000.webm.tmp");
    expected.push_back(picture.stem + ".jpg");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Files(), expected);
    const std::string page = Page();
    for (const std::string& stem : c.kept) {
      const std::string clip = clipOf(stem);
      const std::string type = clip.ends_with(".mp4") ? "mp4" : "webm";
      EXPECT_THAT(page,
                  HasSubstr("<video controls playsinline "
                            "preload=\"none\" poster=\"alarms/" +
                            stem + ".jpg\" title=\"Alarm at " +
                            PictureTimeText(stem) + "\"><source src=\"alarms/" +
                            clip + "\" type=\"video/" + type + "\"></video>"));
    }
    EXPECT_THAT(page, Not(HasSubstr("20200105")));
    EXPECT_THAT(page, HasSubstr(std::to_string(c.kept.size() + 1) + " alarms"));
  }
}

// The record fails without stopping anyone, says why, and resumes once the
// folder can be written again; a deleted folder is made again.
TEST_F(AlarmRecordTest, SurvivesAnUnwritableOrDeletedFolderAndResumes) {
  fs::create_directories("public_html/alarms");
  auto record = MakeRecord();
  std::string refused;
  {
    testing::ReadOnlyFolder readOnly(folder.path(), "public_html/alarms");
    ASSERT_TRUE(readOnly.active());
    refused = KeepAt(*record, 0).path;
    record->Flush();
  }
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_FALSE(outcomes[0]);
  EXPECT_EQ(outcomes[0].code(), StatusCode::kRefused);
  EXPECT_THAT(outcomes[0].reason(),
              HasSubstr("alarms/" + fs::path(refused).filename().string()));
  EXPECT_THAT(Files(), IsEmpty());

  const AlarmPicture resumed = KeepAt(*record, 1000);
  record->Flush();
  EXPECT_TRUE(outcomes.at(1)) << outcomes[1].reason();
  EXPECT_TRUE(fs::exists(resumed.path));

  fs::remove_all("public_html/alarms");
  const AlarmPicture again = KeepAt(*record, 2000);
  record->Flush();
  EXPECT_TRUE(outcomes.at(2)) << outcomes[2].reason();
  EXPECT_TRUE(fs::exists(again.path));
  EXPECT_THAT(Page(),
              Not(HasSubstr(fs::path(resumed.path).filename().string())));
}

TEST_F(AlarmRecordTest, AMissingPageFolderIsNotMade) {
  fs::remove_all("public_html");
  auto record = MakeRecord();
  KeepAt(*record, 0);
  record->Flush();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_FALSE(outcomes[0]);
  EXPECT_FALSE(fs::exists("public_html"));
}

TEST_F(AlarmRecordTest, APicturePendingAtTheEndIsStillWritten) {
  std::string path;
  {
    auto record = MakeRecord();
    path = KeepAt(*record, 0).path;
  }
  EXPECT_TRUE(fs::exists(path));
  EXPECT_THAT(Page(), HasSubstr(fs::path(path).filename().string()));
}

// The record leaves the larger of 64 MB and 1 % of the disk free, so that
// the live page can still turn red when the disk fills.
TEST_F(AlarmRecordTest, KeepsTheDisksReserveFree) {
  constexpr uint64_t kMB = 1024 * 1024;
  constexpr uint64_t kPicture = uint64_t{kWidth} * kHeight * 3;
  struct Case {
    const char* what;
    uint64_t total;
    uint64_t free;
    bool kept;
  };
  const Case cases[] = {
      {"room to spare", 10'000 * kMB, 200 * kMB, true},
      {"just room for the picture", 1'000 * kMB, 64 * kMB + kPicture, true},
      {"64 MB stay on a small disk", 1'000 * kMB, 64 * kMB + kPicture - 1,
       false},
      {"1 % stays on a large disk", 100'000 * kMB, 900 * kMB, false},
      {"full", 1'000 * kMB, 0, false},
  };
  int64_t at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    outcomes.clear();
    auto record = MakeRecord();
    record->folder().SetSpaceQuery([&c](const std::string& folder) {
      EXPECT_EQ(folder, "public_html");
      return std::optional<DiskSpace>(DiskSpace{c.free, c.total});
    });
    const AlarmPicture picture = KeepAt(*record, at += 2000);
    record->Flush();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(bool(outcomes[0]), c.kept) << outcomes[0].reason();
    EXPECT_EQ(fs::exists(picture.path), c.kept);
    if (!c.kept) {
      EXPECT_EQ(outcomes[0].code(), StatusCode::kNoSpace);
      EXPECT_THAT(outcomes[0].reason(), HasSubstr("no space left on the disk"));
      EXPECT_THAT(outcomes[0].reason(),
                  HasSubstr("stay for the live page, the snapshot and the "
                            "stopped picture"));
    }
  }
}

}  // namespace
}  // namespace oculix
