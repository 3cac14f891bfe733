// MfSource: a picture source read through Media Foundation's source reader,
// the Windows counterpart of the FFmpeg source: camera devices, clips and
// network streams. The reader decodes and converts to 32-bit RGB (where it
// cannot, the source converts the common YUV formats itself); the source
// scales that to the requested size.
//
// Reads are asynchronous underneath, so a read gives up when `stop` is set
// and counts a source that delivers nothing for kMfSilenceLimitMs as lost.
// Used by one thread at a time (the capture thread); may be destroyed on
// another.
#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <mfidl.h>
#include <mfreadwrite.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lensmod/common/source.h"
#include "lensmod/mediafoundation/bgrx_scaler.h"

namespace lensmod {

inline constexpr int kMfSilenceLimitMs = 5000;

class MfReadCallback;

// Makes the source reader to read from, with `settings`; on failure says
// why in `error`. The reader shuts its media source down when released.
using MfReaderFactory = std::function<Microsoft::WRL::ComPtr<IMFSourceReader>(
    IMFAttributes* settings, std::string& error)>;

class MfSource final : public FrameSource {
 public:
  // `live` sources pace themselves (cameras, streams); clips are paced by
  // their frame rate. `device` sources get the native format closest to
  // the requested size.
  MfSource(MfReaderFactory factory, bool live, bool device, int width,
           int height, const std::atomic<bool>& stop);
  ~MfSource() override;
  MfSource(const MfSource&) = delete;
  MfSource& operator=(const MfSource&) = delete;

  bool Open(std::string& error) override;
  ReadResult Read(uint8_t* frame, std::string& error) override;
  bool Rewind() override;
  void Close() override;
  int64_t FrameIntervalUs() const override;

 private:
  bool PickDeviceFormat(std::string& error);
  bool UseOutputFormat(std::string& error);
  bool CopySample(IMFSample* sample, uint8_t* frame, std::string& error);
  bool ConvertYuv(const uint8_t* data, size_t length, std::string& error);
  bool Flush();

  // The pictures the reader hands out: 32-bit RGB where it can convert,
  // else one of the YUV formats that the source converts itself.
  enum class Format { kBgrx, kNv12, kYuy2, kI420, kYv12 };

  MfReaderFactory factory_;
  const bool live_;
  const bool device_;
  const int width_;
  const int height_;
  const std::atomic<bool>& stop_;
  bool started_ = false;  // MFStartup and the MTA are ours
  CO_MTA_USAGE_COOKIE mtaCookie_ = nullptr;
  Microsoft::WRL::ComPtr<IMFSourceReader> reader_;
  Microsoft::WRL::ComPtr<MfReadCallback> callback_;
  bool readPending_ = false;
  Format format_ = Format::kBgrx;
  LONG pitch_ = 0;
  int64_t intervalUs_ = 0;
  std::vector<uint8_t> bgrx_;  // a YUV picture converted, before scaling
  BgrxScaler scaler_;
};

// Text of a failed call: what was tried, the system's message and the code.
std::string MfError(const char* what, HRESULT result);

// Text in the system's code page, as Windows' wide-character calls want it.
std::wstring WideText(const std::string& text);

}  // namespace lensmod
