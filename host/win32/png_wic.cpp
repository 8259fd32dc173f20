/*
 * Decodes the first frame of a PNG held in memory into RGBA rows through the Windows Imaging
 * Component. The bytes pass through a chain of COM objects (stream, decoder, frame, converter),
 * each built on the one before, and the pixels are copied out only at the end. A step that fails
 * ends the decode with false and a message in error.
 */
#include "host/png_decoder.h"

#include <windows.h>
#include <wincodec.h>

#include <utility>

namespace pellamy {
namespace {

// Owns one COM interface pointer.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p_ != nullptr) p_->Release();
  }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  // For calls that hand back a new interface. It does not release a pointer already held, so each
  // ComPtr is filled only once.
  T** put() { return &p_; }

 private:
  T* p_ = nullptr;
};

// COM for this thread, as long as a decode lasts.
class ComScope {
 public:
  // Fails when the thread already runs COM in another mode; the decode then uses that mode.
  // S_FALSE, for COM already started in this mode, counts as success and needs its own
  // CoUninitialize.
  ComScope() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (initialised_) CoUninitialize();
  }

 private:
  bool initialised_;
};

}  // namespace

bool CanDecodePng() { return true; }

bool DecodePng(const std::vector<uint8_t>& file, int32_t maxSide, int32_t& width, int32_t& height,
               std::vector<uint8_t>& rgba, std::string& error) {
  // Declared before every ComPtr, so it is destroyed last: the interfaces must be released before
  // COM closes.
  ComScope com;
  auto damaged = [&error] {
    error = "the PNG file is damaged";
    return false;
  };
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, reinterpret_cast<void**>(factory.put())))) {
    error = "PNG files cannot be read here: the Windows Imaging Component is missing";
    return false;
  }
  ComPtr<IWICStream> stream;
  // The stream reads the caller's bytes in place, without a copy, so file must stay unchanged
  // until the decode ends.
  if (FAILED(factory->CreateStream(stream.put())) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(file.data()),
                                          static_cast<DWORD>(file.size())))) {
    return damaged();
  }
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  if (FAILED(factory->CreateDecoderFromStream(stream.get(), &GUID_ContainerFormatPng,
                                              WICDecodeMetadataCacheOnDemand, decoder.put())) ||
      FAILED(decoder->GetFrame(0, frame.put()))) {
    return damaged();
  }
  UINT frameWidth = 0, frameHeight = 0;
  if (FAILED(frame->GetSize(&frameWidth, &frameHeight))) return damaged();
  // Checked before the pixel buffer is allocated, so that a header claiming a huge image cannot
  // claim the memory for it.
  if (frameWidth == 0 || frameHeight == 0 || frameWidth > static_cast<UINT>(maxSide) ||
      frameHeight > static_cast<UINT>(maxSide)) {
    error = "the PNG file has no usable size";
    return false;
  }
  // Straight BGRA is the format every version of the component converts to.
  ComPtr<IWICBitmapSource> converted;
  if (FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.get(), converted.put()))) {
    return damaged();
  }
  // Four bytes a pixel with no padding: a 3 by 2 image has a stride of 12 and fills 24 bytes.
  const UINT stride = frameWidth * 4;
  width = static_cast<int32_t>(frameWidth);
  height = static_cast<int32_t>(frameHeight);
  rgba.assign(static_cast<size_t>(stride) * frameHeight, 0);
  if (FAILED(converted->CopyPixels(nullptr, stride, static_cast<UINT>(rgba.size()), rgba.data()))) {
    return damaged();
  }
  // Blue and red change places, green and alpha stay: 10 20 30 255 becomes 30 20 10 255.
  for (size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
  return true;
}

}  // namespace pellamy
