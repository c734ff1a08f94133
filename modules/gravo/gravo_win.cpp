// gravo.dll: the image module. One export with the C calling convention:
//
//   int SaveImage(const char* path, int type, HBITMAP bitmap)
//       path in the system's 8-bit code page; type 1 BMP, 2 GIF, 3 JPEG, 4 PNG (anything else
//       BMP). 0 when the file was written: 1 a bad argument, 2 the bitmap cannot be read, 3 the
//       encoding failed, 4 the file cannot be written.
//
// The bitmap, whatever its format (a 16-bit screen copy or the desktop's), is first read as
// 32-bit pixels and then written through the platform's imaging component (WIC): BMP and PNG
// as 24-bit colour, JPEG at high quality, GIF with an adaptive palette of the picture's own
// colours. The file is written under a temporary name beside the target and takes the target's
// name only when it is complete, so a failure leaves neither an empty file nor a damaged older
// one. The bitmap must not be selected into a device context during the call.
#include <windows.h>

#include <ocidl.h>
#include <wincodec.h>

#include <cstdint>
#include <string>
#include <vector>

#include "modules/gravo/palette.h"

namespace {

enum Result : int { kSaved = 0, kBadArgument = 1, kUnreadable = 2, kEncodeFailed = 3, kCannotWrite = 4 };

constexpr float kJpegQuality = 0.95f;

template <class T>
void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

std::wstring Wide(const char* path) {
  int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (n <= 1) return {};
  std::wstring w(std::size_t(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path, -1, w.data(), n);
  w.resize(std::size_t(n - 1));
  return w;
}

// The bitmap as 0x00RRGGBB pixels, top row first.
bool ReadPixels(HBITMAP bitmap, int* width, int* height, std::vector<std::uint32_t>* pixels) {
  BITMAP bm{};
  if (!GetObjectW(bitmap, sizeof(bm), &bm) || bm.bmWidth <= 0 || bm.bmHeight == 0) return false;
  int w = bm.bmWidth, h = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
  if (w > 32768 || h > 32768) return false;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  pixels->assign(std::size_t(w) * std::size_t(h), 0);
  HDC dc = GetDC(nullptr);
  if (!dc) return false;
  int rows = GetDIBits(dc, bitmap, 0, UINT(h), pixels->data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  if (rows != h) return false;
  for (auto& p : *pixels) p &= 0xFFFFFF;
  *width = w;
  *height = h;
  return true;
}

GUID ContainerFor(int type) {
  switch (type) {
    case 2: return GUID_ContainerFormatGif;
    case 3: return GUID_ContainerFormatJpeg;
    case 4: return GUID_ContainerFormatPng;
    default: return GUID_ContainerFormatBmp;
  }
}

bool Encode(IWICImagingFactory* factory, IStream* stream, int type, int width, int height,
            const std::vector<std::uint32_t>& pixels) {
  IWICBitmapEncoder* encoder = nullptr;
  IWICBitmapFrameEncode* frame = nullptr;
  IPropertyBag2* props = nullptr;
  IWICPalette* palette = nullptr;
  bool ok = false;
  do {
    if (FAILED(factory->CreateEncoder(ContainerFor(type), nullptr, &encoder))) break;
    if (FAILED(encoder->Initialize(stream, WICBitmapEncoderNoCache))) break;
    if (FAILED(encoder->CreateNewFrame(&frame, &props))) break;
    if (type == 3 && props) {
      PROPBAG2 option{};
      option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
      VARIANT value;
      VariantInit(&value);
      value.vt = VT_R4;
      value.fltVal = kJpegQuality;
      props->Write(1, &option, &value);
    }
    if (FAILED(frame->Initialize(props))) break;
    if (FAILED(frame->SetSize(UINT(width), UINT(height)))) break;

    std::vector<BYTE> data;
    std::size_t stride;
    WICPixelFormatGUID want;
    if (type == 2) {
      kestrin::gravo::IndexedImage indexed = kestrin::gravo::Quantize(pixels.data(), pixels.size());
      std::vector<WICColor> colours;
      for (std::uint32_t c : indexed.palette) colours.push_back(0xFF000000u | c);
      if (FAILED(factory->CreatePalette(&palette)) ||
          FAILED(palette->InitializeCustom(colours.data(), UINT(colours.size()))) ||
          FAILED(frame->SetPalette(palette)))
        break;
      want = GUID_WICPixelFormat8bppIndexed;
      stride = (std::size_t(width) + 3) / 4 * 4;
      data.assign(stride * std::size_t(height), 0);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          data[stride * std::size_t(y) + std::size_t(x)] = indexed.indices[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    } else {
      want = GUID_WICPixelFormat24bppBGR;
      stride = (std::size_t(width) * 3 + 3) / 4 * 4;
      data.assign(stride * std::size_t(height), 0);
      for (int y = 0; y < height; ++y) {
        BYTE* o = data.data() + stride * std::size_t(y);
        for (int x = 0; x < width; ++x) {
          std::uint32_t p = pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
          o[0] = BYTE(p);
          o[1] = BYTE(p >> 8);
          o[2] = BYTE(p >> 16);
          o += 3;
        }
      }
    }
    WICPixelFormatGUID format = want;
    if (FAILED(frame->SetPixelFormat(&format)) || !IsEqualGUID(format, want)) break;
    if (FAILED(frame->WritePixels(UINT(height), UINT(stride), UINT(data.size()), data.data()))) break;
    if (FAILED(frame->Commit()) || FAILED(encoder->Commit())) break;
    ok = true;
  } while (false);
  Release(palette);
  Release(props);
  Release(frame);
  Release(encoder);
  return ok;
}

int Save(const char* path, int type, HBITMAP bitmap) {
  if (!path || !bitmap) return kBadArgument;
  std::wstring target = Wide(path);
  if (target.empty()) return kBadArgument;
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  if (!ReadPixels(bitmap, &width, &height, &pixels)) return kUnreadable;

  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IWICImagingFactory* factory = nullptr;
  IWICStream* stream = nullptr;
  const std::wstring temporary = target + L".gravo~";
  int result = kEncodeFailed;
  bool created = false;
  do {
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory))))
      break;
    if (FAILED(factory->CreateStream(&stream))) break;
    if (FAILED(stream->InitializeFromFilename(temporary.c_str(), GENERIC_WRITE))) {
      result = kCannotWrite;
      break;
    }
    created = true;
    if (!Encode(factory, stream, type, width, height, pixels)) break;
    Release(stream);  // closes the file
    result = MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ? kSaved : kCannotWrite;
  } while (false);
  Release(stream);
  Release(factory);
  if (created && result != kSaved) DeleteFileW(temporary.c_str());
  if (SUCCEEDED(init)) CoUninitialize();
  return result;
}

}  // namespace

extern "C" __declspec(dllexport) int __cdecl SaveImage(const char* path, int type, HBITMAP bitmap) {
  try {
    return Save(path, type, bitmap);
  } catch (...) {
    return kEncodeFailed;
  }
}
