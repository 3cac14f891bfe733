// SharedFrame: the newest frame of the live view, passed from oculix to
// Porthaven through a small file both map ("Porthaven/live.frame"; each
// installation folder, so each camera, has its own).
//
// The file holds one JPEG of at most kCapacity bytes and a generation
// number, odd while the frame is being written (a seqlock): the writer
// never waits for a reader, and a reader that raced a write tries again
// later. Beside them Porthaven keeps the number of viewers, which oculix
// reads each cycle to skip every live-view step while nobody watches.
//
// Roles: one writer process (oculix), which alone calls Publish or
// BeginWrite/EndWrite, from one thread; readers (Porthaven) call Read,
// generation() and SetWatchers. A writer killed in the middle of a write
// leaves the generation odd: readers keep their last frame, and the next
// writer starts from a new generation. The file survives both programs, so
// a Porthaven started again finds the last frame.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "live/mapped_file.h"

namespace oculix::live {

// Where the slot lies, from the installation folder and from Porthaven's.
inline constexpr const char* kSlotFromInstallation = "Porthaven/live.frame";
inline constexpr const char* kSlotFileName = "live.frame";

class SharedFrame final {
 public:
  // A 4K camera's JPEG fits; a larger frame is not shared.
  static constexpr std::size_t kCapacity = 4 * 1024 * 1024;

  // Maps (and creates, when absent) the slot file at `path`; null with the
  // reason in `error` when it cannot.
  static std::unique_ptr<SharedFrame> Open(const std::string& path,
                                           std::string* error);

  // Writer: the frame's bytes go straight into the slot, between
  // BeginWrite, which returns room for kCapacity bytes, and EndWrite.
  // `stampUs` says when the frame was taken (steady clock microseconds,
  // one clock for every process of the computer).
  std::uint8_t* BeginWrite();
  void EndWrite(std::size_t size, std::uint64_t stampUs);
  // A frame larger than kCapacity is not shared: false.
  bool Publish(const std::uint8_t* jpeg, std::size_t size,
               std::uint64_t stampUs);
  // The viewers Porthaven counts now.
  std::uint32_t watchers() const;

  // Reader: the generation of the frame in the slot; 0: none yet; odd: one
  // is being written.
  std::uint64_t generation() const;
  // Copies the frame into `jpeg` (its generation into `generation`, its
  // stamp into `stampUs`); false when none is there or a write raced the
  // copy.
  bool Read(std::vector<std::uint8_t>& jpeg, std::uint64_t& generation,
            std::uint64_t& stampUs) const;
  void SetWatchers(std::uint32_t count);

 private:
  struct Header;
  SharedFrame(std::unique_ptr<MappedFile> file);
  Header& header() const;
  std::uint8_t* data() const;

  std::unique_ptr<MappedFile> file_;
  std::uint64_t writing_ = 0;  // the writer's odd generation
};

// Steady clock microseconds, as SharedFrame's stamps are.
std::uint64_t SteadyMicroseconds();

}  // namespace oculix::live
