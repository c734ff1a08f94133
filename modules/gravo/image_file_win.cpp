#include "modules/gravo/image_file_win.h"

#include <ocidl.h>
#include <wincodec.h>

#include "modules/gravo/gif_writer.h"
#include "modules/gravo/palette.h"
#include "platform/win_handles.h"

namespace kestrin::gravo {
namespace {

constexpr float kJpegQuality = 0.95f;

// A COM interface pointer released by its owner.
template <class T>
class Com {
 public:
  Com() = default;
  ~Com() {
    if (p_) p_->Release();
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  T** put() { return &p_; }

 private:
  T* p_ = nullptr;
};

GUID ContainerFor(Format format) {
  switch (format) {
    case Format::kGif: return GUID_ContainerFormatGif;
    case Format::kJpeg: return GUID_ContainerFormatJpeg;
    case Format::kPng: return GUID_ContainerFormatPng;
    default: return GUID_ContainerFormatBmp;
  }
}

// The frame's rows in the pixel format the encoder takes them in.
void FrameRows(Format format, const Pixels& p, std::vector<BYTE>& data, std::size_t& stride, WICPixelFormatGUID& want,
               std::vector<WICColor>& colours) {
  const std::size_t w = std::size_t(p.width), h = std::size_t(p.height);
  if (format == Format::kGif) {
    IndexedImage indexed = Quantize(p.rgb.data(), p.rgb.size());
    for (std::uint32_t c : indexed.palette) colours.push_back(0xFF000000u | c);
    want = GUID_WICPixelFormat8bppIndexed;
    stride = (w + 3) / 4 * 4;
    data.assign(stride * h, 0);
    for (std::size_t y = 0; y < h; ++y)
      std::copy(indexed.indices.begin() + std::ptrdiff_t(y * w), indexed.indices.begin() + std::ptrdiff_t((y + 1) * w),
                data.begin() + std::ptrdiff_t(stride * y));
    return;
  }
  want = GUID_WICPixelFormat24bppBGR;
  stride = (w * 3 + 3) / 4 * 4;
  data.assign(stride * h, 0);
  for (std::size_t y = 0; y < h; ++y) {
    BYTE* o = data.data() + stride * y;
    const std::uint32_t* in = p.rgb.data() + y * w;
    for (std::size_t x = 0; x < w; ++x) {
      std::uint32_t c = in[x];
      o[0] = BYTE(c);
      o[1] = BYTE(c >> 8);
      o[2] = BYTE(c >> 16);
      o += 3;
    }
  }
}

bool EncodeWithPlatform(Format format, const Pixels& p, std::vector<std::uint8_t>& out) {
  Com<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(factory.put()))))
    return false;
  Com<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()))) return false;
  Com<IWICBitmapEncoder> encoder;
  Com<IWICBitmapFrameEncode> frame;
  Com<IPropertyBag2> props;
  Com<IWICPalette> palette;
  if (FAILED(factory->CreateEncoder(ContainerFor(format), nullptr, encoder.put()))) return false;
  if (FAILED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache))) return false;
  if (FAILED(encoder->CreateNewFrame(frame.put(), props.put()))) return false;
  if (format == Format::kJpeg && props.get()) {
    PROPBAG2 option{};
    option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R4;
    value.fltVal = kJpegQuality;
    props->Write(1, &option, &value);
  }
  if (FAILED(frame->Initialize(props.get()))) return false;
  if (FAILED(frame->SetSize(UINT(p.width), UINT(p.height)))) return false;
  std::vector<BYTE> data;
  std::size_t stride = 0;
  WICPixelFormatGUID want;
  std::vector<WICColor> colours;
  FrameRows(format, p, data, stride, want, colours);
  if (!colours.empty()) {
    if (FAILED(factory->CreatePalette(palette.put())) ||
        FAILED(palette->InitializeCustom(colours.data(), UINT(colours.size()))) || FAILED(frame->SetPalette(palette.get())))
      return false;
  }
  WICPixelFormatGUID format32 = want;
  if (FAILED(frame->SetPixelFormat(&format32)) || !IsEqualGUID(format32, want)) return false;
  if (FAILED(frame->WritePixels(UINT(p.height), UINT(stride), UINT(data.size()), data.data()))) return false;
  if (FAILED(frame->Commit()) || FAILED(encoder->Commit())) return false;

  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return false;
  HGLOBAL block = nullptr;
  if (FAILED(GetHGlobalFromStream(stream.get(), &block))) return false;
  const std::size_t size = std::size_t(stat.cbSize.QuadPart);
  const void* bytes = GlobalLock(block);
  if (!bytes) return false;
  out.assign(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + size);
  GlobalUnlock(block);
  return true;
}

bool WriteAll(HANDLE file, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = DWORD(std::min<std::size_t>(bytes.size() - done, 1u << 24)), wrote = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0) return false;
    done += wrote;
  }
  return true;
}

}  // namespace

Format FormatOf(int type) {
  switch (type) {
    case 2: return Format::kGif;
    case 3: return Format::kJpeg;
    case 4: return Format::kPng;
    default: return Format::kBmp;
  }
}

bool ReadPixels(HBITMAP bitmap, Pixels& out) {
  BITMAP bm{};
  if (!bitmap || !GetObjectW(bitmap, sizeof(bm), &bm) || bm.bmWidth <= 0 || bm.bmHeight == 0) return false;
  int w = bm.bmWidth, h = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
  if (w > 32768 || h > 32768) return false;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  out.rgb.assign(std::size_t(w) * std::size_t(h), 0);
  int rows = 0;
  {
    win::WindowDc dc(nullptr);
    if (!dc) return false;
    rows = GetDIBits(dc.get(), bitmap, 0, UINT(h), out.rgb.data(), &bi, DIB_RGB_COLORS);
  }
  if (rows != h) return false;
  for (auto& p : out.rgb) p &= 0xFFFFFF;
  out.width = w;
  out.height = h;
  return true;
}

bool EncodeImage(Format format, const Pixels& pixels, std::vector<std::uint8_t>& out, bool platformGif) {
  out.clear();
  if (pixels.width <= 0 || pixels.height <= 0) return false;
  if (format == Format::kGif && !platformGif) {
    out = EncodeGif(pixels.width, pixels.height, pixels.rgb.data());
    return !out.empty();
  }
  return EncodeWithPlatform(format, pixels, out);
}

Result WriteWholeFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes, DWORD* systemError) {
  *systemError = 0;
  const std::wstring temporary = path + L".gravo~";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *systemError = GetLastError();
    return kCannotCreate;
  }
  bool written = WriteAll(file, bytes) && FlushFileBuffers(file);
  DWORD error = written ? 0 : GetLastError();
  if (!CloseHandle(file) && written) {
    written = false;
    error = GetLastError();
  }
  if (written && MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return kSaved;
  if (written) {
    *systemError = GetLastError();
    DeleteFileW(temporary.c_str());
    return kCannotCreate;  // the name itself cannot be taken (a folder of that name, a file in use)
  }
  DeleteFileW(temporary.c_str());
  *systemError = error;
  return kCannotWrite;
}

}  // namespace kestrin::gravo
