// Clips and network streams on Windows: an http:// MJPEG camera read
// directly, as on Linux; the rest through Media Foundation's source reader:
// a file path, or a URL of a scheme that the system reads (http, https,
// rtsp).
#include <windows.h>
// After windows.h, which they need.
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <wrl/client.h>

#include <memory>
#include <string>

#include "lensmod/common/source.h"
#include "lensmod/http/http_camera_source.h"
#include "lensmod/mediafoundation/mf_source.h"

namespace lensmod {
namespace {

using Microsoft::WRL::ComPtr;

// A relative path is taken from the working folder, as elsewhere.
std::wstring FullPath(const std::wstring& path) {
  const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  const DWORD written =
      GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return path;
  full.resize(written);
  return full;
}

std::unique_ptr<FrameSource> OpenThroughMediaFoundation(
    const std::string& location, bool live, int width, int height,
    const std::atomic<bool>& stop) {
  std::wstring url = WideText(location);
  if (!live) url = FullPath(url);
  auto factory = [url](IMFAttributes* settings, std::string& error) {
    ComPtr<IMFSourceReader> reader;
    const HRESULT result =
        MFCreateSourceReaderFromURL(url.c_str(), settings, &reader);
    if (FAILED(result)) {
      error = MfError("cannot open it", result);
      return ComPtr<IMFSourceReader>();
    }
    return reader;
  };
  return std::make_unique<MfSource>(factory, live, /*device=*/false, width,
                                    height, stop);
}

}  // namespace

std::unique_ptr<FrameSource> OpenMediaLocation(const std::string& location,
                                               bool live, int width, int height,
                                               const std::atomic<bool>& stop,
                                               PacketSink* /*sink*/) {
  // Media Foundation hands out decoded pictures only: the clips are
  // encoded by oculix.
  return OpenLocation(location, live, width, height, stop,
                      OpenThroughMediaFoundation, /*picture=*/nullptr);
}

}  // namespace lensmod
