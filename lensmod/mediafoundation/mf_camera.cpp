// Camera devices on Windows, through Media Foundation: device number N is
// the Nth video capture device that the system lists.
#include <windows.h>
// After windows.h, which they need.
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <wrl/client.h>

#include <memory>
#include <string>

#include "lensmod/common/source.h"
#include "lensmod/mediafoundation/mf_source.h"

namespace lensmod {
namespace {

using Microsoft::WRL::ComPtr;

// The capture devices' activation objects, released together.
class DeviceList {
 public:
  DeviceList() = default;
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;
  // Relies on the fields' initial values: when Enumerate failed or never ran, the count is zero
  // and the pointer null, so the loop is skipped and CoTaskMemFree has nothing to free. Otherwise
  // each object is released before the array that holds the pointers.
  ~DeviceList() {
    for (UINT32 i = 0; i < count_; ++i) devices_[i]->Release();
    CoTaskMemFree(devices_);
  }
  HRESULT Enumerate() {
    ComPtr<IMFAttributes> filter;
    HRESULT result = MFCreateAttributes(&filter, 1);
    if (FAILED(result)) return result;
    filter->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE,
                    MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
    return MFEnumDeviceSources(filter.Get(), &devices_, &count_);
  }
  UINT32 count() const { return count_; }
  IMFActivate* at(UINT32 index) const { return devices_[index]; }

 private:
  IMFActivate** devices_ = nullptr;
  UINT32 count_ = 0;
};

// The list lives only for this call: each return releases the activation objects, while the
// activated source stays alive through its own reference.
ComPtr<IMFSourceReader> OpenDevice(int device, IMFAttributes* settings,
                                   std::string& error) {
  DeviceList devices;
  HRESULT result = devices.Enumerate();
  if (FAILED(result)) {
    error = MfError("cannot list the cameras", result);
    return nullptr;
  }
  // Valid numbers run from 0 to count - 1. With two cameras, 0 and 1 pass, while 2 is refused with
  // "no such camera (2 found, numbered from 0)".
  if (device < 0 || static_cast<UINT32>(device) >= devices.count()) {
    error = devices.count() == 0
                ? std::string("no camera found")
                : "no such camera (" + std::to_string(devices.count()) +
                      " found, numbered from 0)";
    return nullptr;
  }
  ComPtr<IMFMediaSource> source;
  result = devices.at(static_cast<UINT32>(device))
               ->ActivateObject(IID_PPV_ARGS(&source));
  if (FAILED(result)) {
    error = MfError("cannot open it", result);
    return nullptr;
  }
  ComPtr<IMFSourceReader> reader;
  result = MFCreateSourceReaderFromMediaSource(source.Get(), settings, &reader);
  if (FAILED(result)) {
    // With no reader to shut the source down, that falls to this path; releasing the pointer alone
    // does not do it.
    source->Shutdown();
    error = MfError("cannot read from it", result);
    return nullptr;
  }
  return reader;
}

}  // namespace

std::string CameraDeviceLabel(int device) {
  return "camera " + std::to_string(device);
}

std::unique_ptr<FrameSource> OpenCameraDevice(int device, int width, int height,
                                              const std::atomic<bool>& stop) {
  // Captures the number by value, because MfSource keeps the factory and calls it at each Open.
  // The cameras are listed afresh each time, so after a reopen the number refers to the list of
  // that moment.
  auto factory = [device](IMFAttributes* settings, std::string& error) {
    return OpenDevice(device, settings, error);
  };
  return std::make_unique<MfSource>(factory, /*live=*/true, /*device=*/true,
                                    width, height, stop);
}

}  // namespace lensmod
