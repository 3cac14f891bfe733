// AlarmRecord: a picture of every alarm in the folder "alarms" of the page
// folder, named after the local time to the millisecond, and the page
// "alarms.html" that lists them.
//
// The alarm response must not wait for an encoder or a disk, so Keep only
// decides the picture's name and copies the frame; a worker thread of the
// record encodes it, writes it under a temporary name and renames it, keeps
// the newest pictures within the limits, and rewrites the page. Keep is
// called from one thread (the monitor's); the outcome handler runs on the
// worker thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/status.h"
#include "publish/alarm_folder.h"
#include "publish/slot_worker.h"

namespace oculix {

struct AlarmRecordLimits {
  // Alarms kept (a picture and its clip count as one), and their bytes.
  AlarmFolderLimits kept;
  // During a continuing alarm, at most one picture in this time.
  uint32_t pictureSpacingMs = 1000;
};

// What the alarm response tells the on-alarm command.
struct AlarmPicture {
  // Absolute path of the picture that stands for this alarm: the one taken
  // now, or the newest one when a picture was taken less than a second ago.
  // The file appears (by a rename) a moment after Keep returns, or not at
  // all when it cannot be written. Empty when no picture was ever taken.
  std::string path;
  std::string stem;  // the file name of `path` without ".jpg"
  std::string time;  // ISO 8601 with the time zone: the moment of Keep
};

class AlarmRecord final {
 public:
  // Called after each picture with the outcome of writing it and the page:
  // a failure with the reason, or success.
  using OutcomeHandler = std::function<void(const Status&)>;

  // `pageFolder` holds the folder "alarms" (made when missing) and the
  // page; relative to the working folder at each Keep.
  // Files are written and removed through `calls`, which must outlive
  // this object.
  AlarmRecord(SystemCalls& calls, std::string pageFolder,
              OutcomeHandler onOutcome, AlarmRecordLimits limits = {});
  // Writes the picture still pending, then ends the worker.
  ~AlarmRecord();
  AlarmRecord(const AlarmRecord&) = delete;
  AlarmRecord& operator=(const AlarmRecord&) = delete;

  // The alarm response of the `width` x `height` RGB `frame` (rows from the
  // top; copied before the return) at the tick `tickMs` and the wall-clock
  // time `now`. A null `frame` takes no picture.
  AlarmPicture Keep(const unsigned char* frame, uint32_t width, uint32_t height,
                    uint32_t tickMs, std::chrono::system_clock::time_point now);

  // Keep in two halves, for a response that starts its command first and
  // copies the frame after: Name decides and names the picture (`hasFrame`:
  // a frame will be handed), Take then copies that frame to the worker.
  // A Take without a picture named does nothing.
  AlarmPicture Name(bool hasFrame, uint32_t tickMs,
                    std::chrono::system_clock::time_point now);
  void Take(const unsigned char* frame, uint32_t width, uint32_t height);

  // Waits until every picture kept so far is written or has failed.
  void Flush();

  // The folder and page, shared with the writer of the alarms' clips.
  AlarmFolder& folder() { return folder_; }

 private:
  struct Job {
    std::string fileName;
    std::vector<unsigned char> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
  };

  void Run(Job& job);
  Status Write(const Job& job);

  const std::string pageFolder_;
  const OutcomeHandler onOutcome_;
  const AlarmRecordLimits limits_;
  AlarmFolder folder_;

  // Monitor thread only.
  bool tookPicture_ = false;
  uint32_t lastPictureTick_ = 0;
  std::string lastPicturePath_;
  std::string lastPictureStem_;
  std::string named_;  // the file name Name chose, until Take

  SlotWorker<Job> worker_;  // last: starts once the rest is ready
};

}  // namespace oculix
