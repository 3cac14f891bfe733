#include "live/shared_frame.h"

#include <chrono>
#include <cstring>

namespace oculix::live {

// The file's first page; the frame follows it. Every field is an atomic of
// a size the processor writes at once, so that two processes see whole
// values. An all-zero file (just created) is a valid empty slot.
struct SharedFrame::Header {
  std::atomic<std::uint64_t> generation;
  std::atomic<std::uint64_t> size;
  std::atomic<std::uint64_t> stampUs;
  std::atomic<std::uint32_t> watchers;
};

namespace {

constexpr std::size_t kHeaderBytes = 4096;
static_assert(std::atomic<std::uint64_t>::is_always_lock_free &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the slot is shared between processes: its atomics must not "
              "hide a lock");

}  // namespace

std::unique_ptr<SharedFrame> SharedFrame::Open(const std::string& path,
                                               std::string* error) {
  auto file = MappedFile::Open(path, kHeaderBytes + kCapacity, error);
  if (!file) return nullptr;
  return std::unique_ptr<SharedFrame>(new SharedFrame(std::move(file)));
}

SharedFrame::SharedFrame(std::unique_ptr<MappedFile> file)
    : file_(std::move(file)) {}

SharedFrame::Header& SharedFrame::header() const {
  return *static_cast<Header*>(file_->address());
}

std::uint8_t* SharedFrame::data() const {
  return static_cast<std::uint8_t*>(file_->address()) + kHeaderBytes;
}

std::uint8_t* SharedFrame::BeginWrite() {
  // The next odd number: from an even generation its successor; from an
  // odd one (a writer killed while writing) one beyond, so that a reader
  // that began under the old number notices the change.
  const std::uint64_t now = header().generation.load(std::memory_order_relaxed);
  writing_ = (now | 1u) + ((now & 1u) ? 2u : 0u);
  header().generation.store(writing_, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  return data();
}

void SharedFrame::EndWrite(std::size_t size, std::uint64_t stampUs) {
  header().size.store(size, std::memory_order_relaxed);
  header().stampUs.store(stampUs, std::memory_order_relaxed);
  header().generation.store(writing_ + 1, std::memory_order_release);
}

bool SharedFrame::Publish(const std::uint8_t* jpeg, std::size_t size,
                          std::uint64_t stampUs) {
  if (size > kCapacity) return false;
  std::memcpy(BeginWrite(), jpeg, size);
  EndWrite(size, stampUs);
  return true;
}

std::uint32_t SharedFrame::watchers() const {
  return header().watchers.load(std::memory_order_relaxed);
}

std::uint64_t SharedFrame::generation() const {
  return header().generation.load(std::memory_order_acquire);
}

bool SharedFrame::Read(std::vector<std::uint8_t>& jpeg,
                       std::uint64_t& generation,
                       std::uint64_t& stampUs) const {
  const std::uint64_t before =
      header().generation.load(std::memory_order_acquire);
  if (before == 0 || (before & 1u) != 0) return false;
  const std::uint64_t size = header().size.load(std::memory_order_relaxed);
  stampUs = header().stampUs.load(std::memory_order_relaxed);
  // A size beyond the slot can only be a torn read: checked again below.
  jpeg.resize(size <= kCapacity ? size : 0);
  std::memcpy(jpeg.data(), data(), jpeg.size());
  std::atomic_thread_fence(std::memory_order_acquire);
  if (header().generation.load(std::memory_order_relaxed) != before ||
      size > kCapacity) {
    return false;
  }
  generation = before;
  return true;
}

void SharedFrame::SetWatchers(std::uint32_t count) {
  header().watchers.store(count, std::memory_order_relaxed);
}

std::uint64_t SteadyMicroseconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace oculix::live
