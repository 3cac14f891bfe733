/*
 * Delivers pictures from a Media Foundation source reader, one per call, as 32-bit pixels scaled
 * to the requested size. Open starts the platform once, builds a reader through the factory and
 * settles its output format; Read then requests a sample and waits for MfReadCallback to bring it
 * from another thread. CopySample scales an RGB picture straight from its buffer and sends a YUV
 * one through ConvertYuv and bgrx_ first. Both measure the buffer by format_, pitch_ and the
 * scaler's source size, so UseOutputFormat must run before a picture is copied and again whenever
 * the stream changes type. At most one read is outstanding, tracked by readPending_, and Close
 * cancels it before the reader goes.
 */
#include "lensmod/mediafoundation/mf_source.h"

#include <mfapi.h>
#include <mferror.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "contract/frame_limits.h"
#include "lensmod/mediafoundation/yuv_to_bgrx.h"

namespace lensmod {

using Microsoft::WRL::ComPtr;

namespace {

constexpr DWORD kVideo =
    static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);
// How often a waiting read looks at the stop request.
constexpr auto kStopCheck = std::chrono::milliseconds(100);

}  // namespace

// On an English system, "cannot open it" with 0x80070005 becomes "cannot open it: Access is denied
// (0x80070005)". A code without a system text gives just the first part and the number.
std::string MfError(const char* what, HRESULT result) {
  char* text = nullptr;
  // The system allocates the text and stores its address in `text`, hence the cast and the
  // LocalFree below. Inserts are ignored because no arguments are passed to fill them.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<char*>(&text), 0,
      nullptr);
  std::string message = what;
  if (length > 0 && text != nullptr) {
    std::string system(text, length);
    // System messages usually end in a full stop and a line break, which would split the message
    // before the code.
    while (!system.empty() && (system.back() == '\n' || system.back() == '\r' ||
                               system.back() == ' ' || system.back() == '.')) {
      system.pop_back();
    }
    message.append(": ").append(system);
  }
  if (text != nullptr) LocalFree(text);
  char code[24];
  std::snprintf(code, sizeof code, " (0x%08lX)",
                static_cast<unsigned long>(result));
  return message + code;
}

// Two passes: the first call only measures, the second fills. The length is passed explicitly, so
// no terminator is counted. Empty text returns early because MultiByteToWideChar rejects a length
// of zero.
std::wstring WideText(const std::string& text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(
      CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                      wide.data(), length);
  return wide;
}

// Receives the results of the reader's asynchronous reads and flushes and
// hands them to the one waiting reader thread. Reference-counted by COM:
// the reader keeps it alive as long as it may call it.
class MfReadCallback final : public IMFSourceReaderCallback {
 public:
  struct Result {
    HRESULT status = S_OK;
    DWORD flags = 0;
    ComPtr<IMFSample> sample;
  };

  STDMETHODIMP QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (id == __uuidof(IUnknown) || id == __uuidof(IMFSourceReaderCallback)) {
      *object = static_cast<IMFSourceReaderCallback*>(this);
      // The caller receives a reference of its own and must release it.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because the object, references_ included, is gone after the
    // delete.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // Called on a Media Foundation thread. There is one slot for the result, which is enough because
  // Read requests no further sample until it has taken this one. Storing the sample in a ComPtr
  // adds a reference that keeps it alive after this call returns.
  STDMETHODIMP OnReadSample(HRESULT status, DWORD, DWORD flags, LONGLONG,
                            IMFSample* sample) override {
    std::lock_guard<std::mutex> lock(mutex_);
    result_.status = status;
    result_.flags = flags;
    result_.sample = sample;
    ready_ = true;
    changed_.notify_all();
    return S_OK;
  }
  STDMETHODIMP OnFlush(DWORD) override {
    std::lock_guard<std::mutex> lock(mutex_);
    flushed_ = true;
    changed_.notify_all();
    return S_OK;
  }
  STDMETHODIMP OnEvent(DWORD, IMFMediaEvent*) override { return S_OK; }

  // Waits up to `slice` for a read result; true with the result taken.
  bool TakeResult(std::chrono::milliseconds slice, Result& result) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers a result that arrived before the wait began, as well as wakeups meant
    // for a flush, since both events share one condition variable.
    if (!changed_.wait_for(lock, slice, [this] { return ready_; })) {
      return false;
    }
    result = std::move(result_);
    // Emptying the slot keeps the old status and flags from lingering; moving them out only copies
    // them.
    result_ = Result{};
    ready_ = false;
    return true;
  }
  // Must run before the reader's Flush: run afterwards, it could erase a confirmation that had
  // already come, and WaitForFlush would wait out its whole limit. It also drops a delivered but
  // untaken result, so that a cancelled read leaves no picture behind.
  void ExpectFlush() {
    std::lock_guard<std::mutex> lock(mutex_);
    flushed_ = false;
    ready_ = false;
    result_ = Result{};
  }
  bool WaitForFlush(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return flushed_; });
  }

 private:
  // Private, so that the object can end only through Release and never on a stack or by an outside
  // delete.
  ~MfReadCallback() = default;

  // Starts at one, the creator's own reference, which Open hands to callback_ without adding
  // another.
  std::atomic<ULONG> references_{1};
  // Guards ready_, flushed_ and result_, which the reader's threads write and the reading thread
  // takes.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  bool flushed_ = false;
  Result result_;
};

MfSource::MfSource(MfReaderFactory factory, bool live, bool device, int width,
                   int height, const std::atomic<bool>& stop)
    : factory_(std::move(factory)),
      live_(live),
      device_(device),
      width_(width),
      height_(height),
      stop_(stop) {}

// The reader must be gone before the platform is shut down, so Close comes first; the two start-up
// steps are then undone in reverse order. started_ is set only after both succeeded.
MfSource::~MfSource() {
  Close();
  if (started_) {
    MFShutdown();
    CoDecrementMTAUsage(mtaCookie_);
  }
}

// May be called again to reopen: the old reader is closed first, while the platform start is done
// only once. Each later failure closes what was built so far, leaving the source ready for another
// try.
bool MfSource::Open(std::string& error) {
  Close();
  if (!started_) {
    // The reader's objects live in the process-wide multithreaded
    // apartment, kept up for as long as this source exists, whichever
    // thread reads or destroys it.
    HRESULT result = CoIncrementMTAUsage(&mtaCookie_);
    if (FAILED(result)) {
      error = MfError("cannot start COM", result);
      return false;
    }
    result = MFStartup(MF_VERSION, MFSTARTUP_FULL);
    if (FAILED(result)) {
      // Undone here because started_ is still false, so the destructor would not do it and the
      // next Open takes a new cookie.
      CoDecrementMTAUsage(mtaCookie_);
      error = MfError("cannot start Media Foundation", result);
      return false;
    }
    started_ = true;
  }

  ComPtr<IMFAttributes> settings;
  HRESULT result = MFCreateAttributes(&settings, 3);
  if (FAILED(result)) {
    error = MfError("cannot make the reader settings", result);
    return false;
  }
  // Attach takes over the reference the object was born with; a plain assignment would add a
  // second one that nobody releases. Each reader gets its own callback, so a late call from an
  // earlier reader cannot reach this one's slot.
  callback_.Attach(new MfReadCallback());
  // Has to be set before the reader is created. It switches the reader to asynchronous mode, in
  // which ReadSample returns at once and its output arguments must be null.
  settings->SetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, callback_.Get());
  // Decoding and conversion to 32-bit RGB by the reader itself.
  settings->SetUINT32(MF_SOURCE_READER_ENABLE_VIDEO_PROCESSING, TRUE);
  settings->SetUINT32(MF_READWRITE_DISABLE_CONVERTERS, FALSE);

  reader_ = factory_(settings.Get(), error);
  if (!reader_) {
    Close();
    return false;
  }
  // Deselects everything first, so that a clip's sound or second video stream is not read along
  // with the wanted one.
  reader_->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS),
                              FALSE);
  result = reader_->SetStreamSelection(kVideo, TRUE);
  if (FAILED(result)) {
    error = MfError("no video stream", result);
    Close();
    return false;
  }
  // The camera's own format comes first, because UseOutputFormat then replaces it with the output
  // type and records the resulting size. In the other order the native type would be current while
  // format_ described another.
  if (device_ && !PickDeviceFormat(error)) {
    Close();
    return false;
  }
  if (!UseOutputFormat(error)) {
    Close();
    return false;
  }
  return true;
}

// Of the camera's own formats, the one closest in size to the request
// (the smallest one at least as large, else the largest), so that little
// is scaled and no bandwidth is wasted.
bool MfSource::PickDeviceFormat(std::string& error) {
  // For a request of 640x480 and formats 320x240, 1280x720, 800x600 and 1920x1080: the first is
  // taken for want of another, the second replaces it because it covers the request, the third
  // because it covers it with less area, and the fourth is passed over.
  ComPtr<IMFMediaType> best;
  uint64_t bestArea = 0;
  bool bestCovers = false;
  for (DWORD index = 0;; ++index) {
    ComPtr<IMFMediaType> type;
    // The reader fails the first index past its last format, which ends the list.
    if (FAILED(reader_->GetNativeMediaType(kVideo, index, &type))) break;
    UINT32 width = 0;
    UINT32 height = 0;
    if (FAILED(MFGetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &width,
                                  &height))) {
      continue;
    }
    // Widened before multiplying, so that large sizes cannot wrap in 32 bits.
    const uint64_t area = uint64_t{width} * height;
    // Both sides must reach the request: 1920x400 does not cover 640x480, however large its area.
    const bool covers = width >= static_cast<UINT32>(width_) &&
                        height >= static_cast<UINT32>(height_);
    // The comparisons are strict, so of two formats equal in area and coverage the one listed
    // first stays, whatever its frame rate.
    const bool better = !best || (covers && !bestCovers) ||
                        (covers && bestCovers && area < bestArea) ||
                        (!covers && !bestCovers && area > bestArea);
    if (better) {
      best = type;
      bestArea = area;
      bestCovers = covers;
    }
  }
  if (!best) {
    error = "the camera offers no picture format";
    return false;
  }
  const HRESULT result =
      reader_->SetCurrentMediaType(kVideo, nullptr, best.Get());
  if (FAILED(result)) {
    error = MfError("cannot choose the camera's format", result);
    return false;
  }
  return true;
}

// Asks the reader for 32-bit RGB, else for a YUV format that it can give,
// and reads back what it settled on.
bool MfSource::UseOutputFormat(std::string& error) {
  // In order of preference: the first subtype the reader accepts wins. I420 and IYUV are two names
  // for one layout and share a Format.
  static constexpr struct {
    const GUID* subtype;
    Format format;
  } kFormats[] = {
      {&MFVideoFormat_RGB32, Format::kBgrx},
      {&MFVideoFormat_NV12, Format::kNv12},
      {&MFVideoFormat_YUY2, Format::kYuy2},
      {&MFVideoFormat_I420, Format::kI420},
      {&MFVideoFormat_IYUV, Format::kI420},
      {&MFVideoFormat_YV12, Format::kYv12},
  };
  HRESULT result = E_FAIL;
  // Kept apart because `result` ends up with the last candidate's failure, while the message
  // speaks of RGB.
  HRESULT rgbResult = E_FAIL;
  GUID subtype = GUID_NULL;
  for (const auto& candidate : kFormats) {
    ComPtr<IMFMediaType> wanted;
    result = MFCreateMediaType(&wanted);
    if (FAILED(result)) break;
    wanted->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    wanted->SetGUID(MF_MT_SUBTYPE, *candidate.subtype);
    result = reader_->SetCurrentMediaType(kVideo, nullptr, wanted.Get());
    if (candidate.format == Format::kBgrx) rgbResult = result;
    if (SUCCEEDED(result)) {
      format_ = candidate.format;
      subtype = *candidate.subtype;
      break;
    }
  }
  if (FAILED(result)) {
    error = MfError("cannot convert the pictures to RGB", rgbResult);
    return false;
  }
  ComPtr<IMFMediaType> current;
  // The request named only a type and subtype; the size and stride come from the complete type
  // that the reader made of it.
  result = reader_->GetCurrentMediaType(kVideo, &current);
  UINT32 width = 0;
  UINT32 height = 0;
  if (SUCCEEDED(result)) {
    result =
        MFGetAttributeSize(current.Get(), MF_MT_FRAME_SIZE, &width, &height);
  }
  // Checked before bgrx_ and the scaler are sized from these numbers.
  if (FAILED(result) || !oculix::FrameSizeAllowed(width, height)) {
    error = "the source gives no usable picture size";
    return false;
  }
  UINT32 stride = 0;
  LONG defaultStride = 0;
  // The attribute is stored unsigned but means a signed number: 0xFFFFF600 is -2560, a 640-pixel
  // RGB picture stored from the bottom row up.
  if (SUCCEEDED(current->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride))) {
    pitch_ = static_cast<LONG>(static_cast<INT32>(stride));
  } else if (SUCCEEDED(MFGetStrideForBitmapInfoHeader(subtype.Data1, width,
                                                      &defaultStride))) {
    pitch_ = defaultStride;
  } else {
    pitch_ = static_cast<LONG>(width * (format_ == Format::kBgrx ? 4 : 1));
  }
  UINT32 numerator = 0;
  UINT32 denominator = 0;
  intervalUs_ = 0;
  if (!live_ &&
      SUCCEEDED(MFGetAttributeRatio(current.Get(), MF_MT_FRAME_RATE, &numerator,
                                    &denominator)) &&
      numerator > 0 && denominator > 0) {
    // Microseconds per frame, multiplied in 64 bits before dividing: 30000/1001 frames a second
    // gives 33366.
    intervalUs_ = int64_t{1'000'000} * denominator / numerator;
  }
  if (!live_ && intervalUs_ == 0) intervalUs_ = 40'000;  // 25 a second
  if (format_ == Format::kBgrx) {
    bgrx_.clear();
  } else {
    // Rows are packed without padding, width * 4 bytes each, which is the pitch CopySample gives
    // the scaler for this buffer.
    bgrx_.resize(size_t{width} * height * 4);
  }
  // The scaler also serves as the record of the source size, which CopySample and ConvertYuv read
  // back from it.
  scaler_.Configure(static_cast<int>(width), static_cast<int>(height), width_,
                    height_);
  return true;
}

ReadResult MfSource::Read(uint8_t* frame, std::string& error) {
  if (!reader_) {
    error = "not open";
    return ReadResult::kFailed;
  }
  // Set once per call and not per request: after a gap at three seconds, two seconds remain, not
  // five.
  const auto giveUp = std::chrono::steady_clock::now() +
                      std::chrono::milliseconds(kMfSilenceLimitMs);
  for (;;) {
    // A call that gave up on a stop or on silence leaves its request outstanding. The next call
    // waits for that one instead of issuing a second, for which the callback has no slot.
    if (!readPending_) {
      const HRESULT result =
          reader_->ReadSample(kVideo, 0, nullptr, nullptr, nullptr, nullptr);
      if (FAILED(result)) {
        error = MfError("cannot read", result);
        return ReadResult::kFailed;
      }
      readPending_ = true;
    }
    MfReadCallback::Result result;
    // The stop and the deadline are looked at only after a slice without a result, so a stop is
    // noticed within about 100 ms and a picture already there is still delivered.
    while (!callback_->TakeResult(kStopCheck, result)) {
      if (stop_.load()) {
        error = "stopped";
        return ReadResult::kFailed;
      }
      if (std::chrono::steady_clock::now() > giveUp) {
        error = "no picture for " + std::to_string(kMfSilenceLimitMs / 1000) +
                " seconds";
        return ReadResult::kFailed;
      }
    }
    // Cleared before the status is examined: the request is answered even when it failed, and
    // Close then has nothing to cancel.
    readPending_ = false;
    if (FAILED(result.status)) {
      error = MfError("lost", result.status);
      return ReadResult::kFailed;
    }
    if (result.flags & MF_SOURCE_READERF_ERROR) {
      error = "lost";
      return ReadResult::kFailed;
    }
    // Tested before the missing sample below, because the end brings no sample either and would
    // pass for a gap.
    if (result.flags & MF_SOURCE_READERF_ENDOFSTREAM) return ReadResult::kEnd;
    // The new size and pitch must be in place before this result's sample is copied, or it would
    // be measured by the old ones.
    if ((result.flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) &&
        !UseOutputFormat(error)) {
      return ReadResult::kFailed;
    }
    // A gap in the stream brings no sample: read on.
    if (!result.sample) continue;
    return CopySample(result.sample.Get(), frame, error) ? ReadResult::kFrame
                                                         : ReadResult::kFailed;
  }
}

bool MfSource::CopySample(IMFSample* sample, uint8_t* frame,
                          std::string& error) {
  ComPtr<IMFMediaBuffer> buffer;
  // A sample may hold its picture in several buffers; this yields a single one.
  HRESULT result = sample->ConvertToContiguousBuffer(&buffer);
  if (FAILED(result)) {
    error = MfError("cannot take the picture", result);
    return false;
  }
  const int width = scaler_.sourceWidth();
  const int height = scaler_.sourceHeight();
  ComPtr<IMF2DBuffer> picture;
  // The two-dimensional view is preferred for RGB because it reports the real pitch and the top
  // row's address, also for bottom-up pictures. YUV skips it, since ConvertYuv needs one linear
  // block with a known length. If the lock fails, the plain one below is tried.
  if (format_ == Format::kBgrx && SUCCEEDED(buffer.As(&picture))) {
    BYTE* firstRow = nullptr;
    LONG pitch = 0;
    result = picture->Lock2D(&firstRow, &pitch);
    if (SUCCEEDED(result)) {
      const bool fits = std::abs(pitch) >= width * 4;
      // Scaling has to finish before the unlock, after which the address is no longer valid.
      if (fits) scaler_.Scale(firstRow, pitch, frame);
      picture->Unlock2D();
      if (!fits) error = "a picture row shorter than its format says";
      return fits;
    }
  }
  BYTE* data = nullptr;
  DWORD length = 0;
  result = buffer->Lock(&data, nullptr, &length);
  if (FAILED(result)) {
    error = MfError("cannot take the picture", result);
    return false;
  }
  bool fits = false;
  if (format_ == Format::kBgrx) {
    const LONG pitch = pitch_;
    // The last row needs no padding: 640x480 at a pitch of 2624 needs 2624 * 479 + 2560 = 1259456
    // bytes. With a pitch of -2560 the top row is the last one stored, at offset 2560 * 479 =
    // 1226240.
    const uint64_t needed =
        uint64_t(std::abs(pitch)) * (height - 1) + uint64_t(width) * 4;
    fits = std::abs(pitch) >= width * 4 && length >= needed;
    if (fits) {
      // A negative pitch means the rows are stored from the bottom up.
      const BYTE* firstRow =
          pitch >= 0 ? data : data + uint64_t(-pitch) * (height - 1);
      scaler_.Scale(firstRow, pitch, frame);
    } else {
      error = "a picture smaller than its format says";
    }
  } else {
    fits = ConvertYuv(data, length, error);
    if (fits) scaler_.Scale(bgrx_.data(), ptrdiff_t{width} * 4, frame);
  }
  buffer->Unlock();
  return fits;
}

// Converts a YUV picture of `length` bytes into bgrx_, after checking that
// the buffer holds what its format says.
bool MfSource::ConvertYuv(const uint8_t* data, size_t length,
                          std::string& error) {
  const int width = scaler_.sourceWidth();
  const int height = scaler_.sourceHeight();
  // Signed, so that a negative pitch fails the minimum-row checks below: YUV pictures are accepted
  // only from the top down.
  const int64_t pitch = pitch_;
  if (format_ == Format::kYuy2) {
    if (pitch < (width + 1) / 2 * 4 ||
        uint64_t(length) < uint64_t(pitch) * height) {
      // Two pixels share four bytes, and an odd width is rounded up to a whole pair: width 5 needs
      // 12 bytes a row.
      error = "a picture smaller than its format says";
      return false;
    }
    Yuy2ToBgrx(data, pitch, width, height, bgrx_.data());
    return true;
  }
  // Planar: the luma plane, then chroma of half its height. A buffer may
  // pad the planes to more rows than the picture has; its length tells.
  if (pitch < width + (width & 1) || pitch % 2 != 0) {
    // Width 5 has three chroma samples a row, so interleaved U V takes 6 bytes, one more than the
    // luma. The pitch must be even because I420's chroma rows are half as long.
    error = "a picture row shorter than its format says";
    return false;
  }
  // Luma and chroma together take pitch * rows * 3 / 2 bytes, solved here for the rows. A 640x480
  // picture with pitch 640 in 522240 bytes gives 544, so its chroma starts after row 544 and not
  // 480.
  const int64_t planeHeight = int64_t(length) * 2 / (pitch * 3);
  if (planeHeight < height) {
    error = "a picture smaller than its format says";
    return false;
  }
  const int rows = static_cast<int>(planeHeight);
  if (format_ == Format::kNv12) {
    Nv12ToBgrx(data, pitch, width, height, rows, bgrx_.data());
  } else {
    I420ToBgrx(data, pitch, width, height, rows, format_ == Format::kYv12,
               bgrx_.data());
  }
  return true;
}

// Cancels a pending read; true once the reader has confirmed it.
bool MfSource::Flush() {
  // With no read outstanding there is nothing to cancel, and waiting for a confirmation would only
  // cost time.
  if (!reader_ || !readPending_) return true;
  callback_->ExpectFlush();
  if (FAILED(reader_->Flush(kVideo))) return false;
  readPending_ = false;
  // The limit keeps a device that no longer answers from blocking Close for good.
  return callback_->WaitForFlush(std::chrono::milliseconds(2000));
}

// A reopen, which every reader handles alike; seeking a reader back after
// the end of its stream is not dependable everywhere (Wine's is not).
bool MfSource::Rewind() { return false; }

// Works on a source that is half open or already closed, as Open's failure paths and the
// destructor need. An unconfirmed flush is ignored: the reader holds its own reference to the
// callback, so a late call still finds a living object.
void MfSource::Close() {
  Flush();
  reader_.Reset();
  callback_.Reset();
  readPending_ = false;
}

// Zero for live sources. For clips UseOutputFormat sets it, so it can change when the stream
// changes type.
int64_t MfSource::FrameIntervalUs() const { return intervalUs_; }

}  // namespace lensmod
