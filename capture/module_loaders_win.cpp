#include "capture/module_loaders_win.h"

#include <windows.h>

#include <string>

#include "capture/dib_surface_win.h"
#include "platform/files.h"
#include "platform/wide_text.h"

namespace kestrin::capture {
namespace {

HMODULE LoadBesideProgram(const char16_t* name) {
  std::u16string path = plat::JoinPath(plat::ProgramFolder(), name);
  return LoadLibraryExW(plat::Wide(path), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <class F>
F Entry(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

using SaveImageWFn = int(__cdecl*)(const wchar_t*, int, HBITMAP);
using EncodeImageFn = HGLOBAL(__cdecl*)(int, HBITMAP);
using StartWFn = int(__cdecl*)(int, const wchar_t*, int, int, int);
using AppendFn = void(__cdecl*)(int, int, const void*);
using MarkFn = void(__cdecl*)(int, int);
using EndFn = void(__cdecl*)();
using EndExFn = int(__cdecl*)(unsigned*, unsigned*);
using CountsFn = int(__cdecl*)(unsigned long long*, unsigned long long*);

constexpr int kEndCutShort = 4;

// The wide-character start, so that any name the file system takes is the file's name; the end
// that says how it went and the tap marks when the module has them.
class TamsoWriter final : public VideoWriter {
 public:
  TamsoWriter(HMODULE module, StartWFn start, AppendFn append, MarkFn mark, EndFn end, EndExFn endEx,
              CountsFn counts)
      : module_(module), start_(start), append_(append), mark_(mark), end_(end), endEx_(endEx), counts_(counts) {}
  ~TamsoWriter() override { FreeLibrary(module_); }
  int StartVideoCapture(int type, const std::u16string& path, int width, int height, int bitsPerPixel,
                        std::uint32_t* systemError) override {
    SetLastError(0);
    int r = start_(type, plat::Wide(path), width, height, bitsPerPixel);
    if (systemError) *systemError = r != 0 ? std::uint32_t(GetLastError()) : 0;
    return r;
  }
  void AppendFrame(int width, int height, const void* pixels) override { append_(width, height, pixels); }
  void MarkPoint(int x, int y) override {
    if (mark_) mark_(x, y);
  }
  VideoEnd EndVideoCapture() override {
    VideoEnd end;
    if (!endEx_) {
      end_();
      return end;
    }
    unsigned kept = 0, error = 0;
    end.cutShort = endEx_(&kept, &error) == kEndCutShort;
    if (end.cutShort) {
      end.keptMs = kept;
      end.systemError = error;
    }
    return end;
  }

  bool Counts(std::uint64_t* pictures, std::uint64_t* dropped) override {
    unsigned long long p = 0, d = 0;
    if (!counts_ || !counts_(&p, &d)) return false;
    *pictures = p;
    *dropped = d;
    return true;
  }

 private:
  HMODULE module_;
  StartWFn start_;
  AppendFn append_;
  MarkFn mark_;
  EndFn end_;
  EndExFn endEx_;
  CountsFn counts_;  // null: a module that does not count
};

}  // namespace

namespace {

std::u16string SystemMessage(DWORD error) {
  if (error == 0) return {};
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string out;
  if (n && text) out.assign(plat::Utf16(text), n);
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == u'\n' || out.back() == u'\r' || out.back() == u' ')) out.pop_back();
  if (out.empty()) out = u"system error " + plat::FromUtf8(std::to_string(error));
  return out;
}

// The screen copy as the capture bitmap: a bitmap compatible with the desktop's surface holding
// the screen drawn 1:1, selected into no surface once made.
HBITMAP CaptureBitmap(const ScreenCopy& screen) {
  if (screen.width <= 0 || screen.height <= 0) return nullptr;
  HDC desktop = GetDC(nullptr);
  if (!desktop) return nullptr;
  HDC memory = CreateCompatibleDC(desktop);
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(desktop, screen.width, screen.height) : nullptr;
  if (bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    SurfaceImage image;
    image.header = screen.header.data();
    image.bits = screen.pixels.data();
    image.width = screen.width;
    image.height = screen.height;
    image.bitsPerPixel = screen.bitsPerPixel;
    image.rowBytes = screen.rowBytes;
    DibSurface surface(memory);
    surface.BlitImage(image, 0, 0);
    SelectObject(memory, old);
  }
  if (memory) DeleteDC(memory);
  ReleaseDC(nullptr, desktop);
  return bitmap;
}

class GravoModule final : public ImageModule {
 public:
  GravoModule(HMODULE module, SaveImageWFn save, EncodeImageFn encode) : module_(module), save_(save), encode_(encode) {}
  ~GravoModule() override { FreeLibrary(module_); }
  GravoModule(const GravoModule&) = delete;
  GravoModule& operator=(const GravoModule&) = delete;

  ImageSaveResult Save(const ScreenCopy& screen, const std::u16string& path, int typeCode) override {
    ImageSaveResult r;
    HBITMAP bitmap = CaptureBitmap(screen);
    if (!bitmap) {
      r.code = kImageUnreadable;
      r.systemError = GetLastError();
    } else {
      SetLastError(0);
      r.code = save_(plat::Wide(path), typeCode, bitmap);
      r.systemError = r.code == kImageSaved ? 0 : GetLastError();
      DeleteObject(bitmap);
    }
    r.systemText = SystemMessage(r.systemError);
    return r;
  }

  void* EncodePng(void* bitmap) override { return encode_(4, static_cast<HBITMAP>(bitmap)); }

 private:
  HMODULE module_;
  SaveImageWFn save_;
  EncodeImageFn encode_;
};

}  // namespace

std::unique_ptr<ImageModule> GravoImageWriter::Load() {
  HMODULE module = LoadBesideProgram(u"gravo.dll");
  if (!module) return nullptr;
  auto save = Entry<SaveImageWFn>(module, "SaveImageW");
  auto encode = Entry<EncodeImageFn>(module, "EncodeImage");
  if (!save || !encode) {
    FreeLibrary(module);
    return nullptr;
  }
  return std::make_unique<GravoModule>(module, save, encode);
}

std::unique_ptr<VideoWriter> TamsoVideoModule::Load() {
  HMODULE module = LoadBesideProgram(u"tamso.dll");
  if (!module) return nullptr;
  auto start = Entry<StartWFn>(module, "StartVideoCaptureW");
  auto append = Entry<AppendFn>(module, "AppendFrame");
  auto end = Entry<EndFn>(module, "EndVideoCapture");
  if (!start || !append || !end) {
    FreeLibrary(module);
    return nullptr;
  }
  return std::make_unique<TamsoWriter>(module, start, append, Entry<MarkFn>(module, "MarkVideoPoint"), end,
                                       Entry<EndExFn>(module, "EndVideoCaptureEx"),
                                       Entry<CountsFn>(module, "VideoCaptureCounts"));
}

}  // namespace kestrin::capture
