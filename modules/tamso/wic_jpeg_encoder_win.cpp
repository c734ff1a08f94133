#include "modules/tamso/wic_jpeg_encoder_win.h"

#include <objidl.h>
#include <ocidl.h>

#include <cstring>

#include "platform/win_handles.h"

namespace kestrin::tamso {
namespace {

template <class T>
void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

bool EncodeJpeg(IWICImagingFactory* factory, IStream* stream, const std::uint8_t* bgr, int width, int height,
                std::size_t stride, float quality) {
  IWICBitmapEncoder* encoder = nullptr;
  IWICBitmapFrameEncode* frame = nullptr;
  IPropertyBag2* props = nullptr;
  bool ok = false;
  do {
    if (FAILED(factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, &encoder))) break;
    if (FAILED(encoder->Initialize(stream, WICBitmapEncoderNoCache))) break;
    if (FAILED(encoder->CreateNewFrame(&frame, &props))) break;
    if (props) {
      // Each option on its own: a platform that lacks one keeps its default for it. Full-size
      // colour (4:4:4): a handset's screen is text and thin coloured lines.
      PROPBAG2 option{};
      VARIANT value;
      VariantInit(&value);
      option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
      value.vt = VT_R4;
      value.fltVal = quality;
      props->Write(1, &option, &value);
      option.pstrName = const_cast<LPOLESTR>(L"JpegYCrCbSubsampling");
      value.vt = VT_UI1;
      value.bVal = 3;  // WICJpegYCrCbSubsampling444
      props->Write(1, &option, &value);
    }
    if (FAILED(frame->Initialize(props))) break;
    if (FAILED(frame->SetSize(UINT(width), UINT(height)))) break;
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    if (FAILED(frame->SetPixelFormat(&format)) || !IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) break;
    if (FAILED(frame->WritePixels(UINT(height), UINT(stride), UINT(stride * std::size_t(height)),
                                  const_cast<BYTE*>(bgr))))
      break;
    if (FAILED(frame->Commit()) || FAILED(encoder->Commit())) break;
    ok = true;
  } while (false);
  Release(props);
  Release(frame);
  Release(encoder);
  return ok;
}

}  // namespace

void Rgb565ToBgrTopDown(const std::uint16_t* pixels, int width, int height, std::uint8_t* out, std::size_t stride) {
  for (int y = 0; y < height; ++y) {
    const std::uint16_t* row = pixels + std::size_t(height - 1 - y) * std::size_t(width);
    std::uint8_t* o = out + stride * std::size_t(y);
    for (int x = 0; x < width; ++x) {
      std::uint16_t p = row[x];
      std::uint8_t r = std::uint8_t(p >> 11), g = std::uint8_t((p >> 5) & 0x3F), b = std::uint8_t(p & 0x1F);
      o[0] = std::uint8_t(b << 3 | b >> 2);
      o[1] = std::uint8_t(g << 2 | g >> 4);
      o[2] = std::uint8_t(r << 3 | r >> 2);
      o += 3;
    }
  }
}

WicJpegEncoder::~WicJpegEncoder() {
  // The COM objects belong to the writer thread's apartment, which has ended; WIC's objects are
  // free-threaded, so releasing them here is sound.
  Release(stream_);
  Release(factory_);
}

bool WicJpegEncoder::Available() {
  win::ComStartup com(COINIT_APARTMENTTHREADED);
  IWICImagingFactory* factory = nullptr;
  IWICBitmapEncoder* encoder = nullptr;
  bool ok = SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                       reinterpret_cast<void**>(&factory))) &&
            SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, &encoder));
  Release(encoder);
  Release(factory);
  return ok;
}

AviFormat WicJpegEncoder::Format(int width, int height) const {
  AviFormat f;
  f.width = width;
  f.height = height;
  f.handler = FourCc('M', 'J', 'P', 'G');
  f.compression = FourCc('M', 'J', 'P', 'G');
  f.bitCount = 24;
  f.imageBytes = std::uint32_t(std::size_t(width) * std::size_t(height) * 3);
  return f;
}

bool WicJpegEncoder::Prepare() {
  if (factory_ && stream_) return true;
  if (!comJoined_) {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) return false;
    comJoined_ = true;
  }
  if (!factory_ && FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IWICImagingFactory, reinterpret_cast<void**>(&factory_))))
    return false;
  if (!stream_ && FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream_))) return false;
  return true;
}

bool WicJpegEncoder::Encode(const std::uint16_t* pixels, int width, int height, const std::uint8_t** data,
                            std::uint32_t* bytes) {
  if (!Prepare()) return false;
  const std::size_t stride = (std::size_t(width) * 3 + 3) / 4 * 4;
  bgr_.resize(stride * std::size_t(height));
  Rgb565ToBgrTopDown(pixels, width, height, bgr_.data(), stride);

  LARGE_INTEGER zero{};
  ULARGE_INTEGER none{};
  if (FAILED(stream_->Seek(zero, STREAM_SEEK_SET, nullptr)) || FAILED(stream_->SetSize(none))) return false;
  if (!EncodeJpeg(factory_, stream_, bgr_.data(), width, height, stride, kQuality)) return false;
  ULARGE_INTEGER end{};
  if (FAILED(stream_->Seek(zero, STREAM_SEEK_CUR, &end))) return false;
  HGLOBAL memory = nullptr;
  if (FAILED(GetHGlobalFromStream(stream_, &memory))) return false;
  const void* p = GlobalLock(memory);
  if (!p) return false;
  out_.assign(static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + end.QuadPart);
  GlobalUnlock(memory);
  *data = out_.data();
  *bytes = std::uint32_t(out_.size());
  return !out_.empty();
}

}  // namespace kestrin::tamso
