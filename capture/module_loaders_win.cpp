#include "capture/module_loaders_win.h"

#include <windows.h>

#include <string>

#include "capture/dib_surface_win.h"
#include "platform/files.h"
#include "platform/win_handles.h"
#include "platform/wide_text.h"

namespace kestrin::capture {
namespace {

win::Module LoadBesideProgram(const char16_t* name) {
  std::u16string path = plat::JoinPath(plat::ProgramFolder(), name);
  return win::Module(LoadLibraryExW(plat::Wide(path), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

template <class F>
F Entry(const win::Module& module, const char* name) {
  return win::ProcAddress<F>(module.get(), name);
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
  TamsoWriter(win::Module module, StartWFn start, AppendFn append, MarkFn mark, EndFn end, EndExFn endEx,
              CountsFn counts)
      : module_(std::move(module)), start_(start), append_(append), mark_(mark), end_(end), endEx_(endEx),
        counts_(counts) {}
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
  win::Module module_;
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
  win::LocalMemory owned(text);
  std::u16string out;
  if (n && text) out.assign(plat::Utf16(text), n);
  while (!out.empty() && (out.back() == u'\n' || out.back() == u'\r' || out.back() == u' ')) out.pop_back();
  if (out.empty()) out = u"system error " + plat::FromUtf8(std::to_string(error));
  return out;
}

// The screen copy as the capture bitmap: a bitmap compatible with the desktop's surface holding
// the screen drawn 1:1, selected into no surface once made.
win::Bitmap CaptureBitmap(const ScreenCopy& screen) {
  if (screen.width <= 0 || screen.height <= 0) return {};
  win::WindowDc desktop(nullptr);
  if (!desktop) return {};
  win::MemoryDc memory(CreateCompatibleDC(desktop.get()));
  win::Bitmap bitmap(memory ? CreateCompatibleBitmap(desktop.get(), screen.width, screen.height) : nullptr);
  if (bitmap) {
    win::SelectGuard selected(memory.get(), bitmap.get());
    SurfaceImage image;
    image.header = screen.header.data();
    image.bits = screen.pixels.data();
    image.width = screen.width;
    image.height = screen.height;
    image.bitsPerPixel = screen.bitsPerPixel;
    image.rowBytes = screen.rowBytes;
    DibSurface surface(memory.get());
    surface.BlitImage(image, 0, 0);
  }
  return bitmap;
}

class GravoModule final : public ImageModule {
 public:
  GravoModule(win::Module module, SaveImageWFn save, EncodeImageFn encode)
      : module_(std::move(module)), save_(save), encode_(encode) {}
  GravoModule(const GravoModule&) = delete;
  GravoModule& operator=(const GravoModule&) = delete;

  ImageSaveResult Save(const ScreenCopy& screen, const std::u16string& path, int typeCode) override {
    ImageSaveResult r;
    win::Bitmap bitmap = CaptureBitmap(screen);
    if (!bitmap) {
      r.code = kImageUnreadable;
      r.systemError = GetLastError();
    } else {
      SetLastError(0);
      r.code = save_(plat::Wide(path), typeCode, bitmap.get());
      r.systemError = r.code == kImageSaved ? 0 : GetLastError();
    }
    r.systemText = SystemMessage(r.systemError);
    return r;
  }

  void* EncodePng(void* bitmap) override { return encode_(4, static_cast<HBITMAP>(bitmap)); }

 private:
  win::Module module_;
  SaveImageWFn save_;
  EncodeImageFn encode_;
};

}  // namespace

std::unique_ptr<ImageModule> GravoImageWriter::Load() {
  win::Module module = LoadBesideProgram(u"gravo.dll");
  if (!module) return nullptr;
  auto save = Entry<SaveImageWFn>(module, "SaveImageW");
  auto encode = Entry<EncodeImageFn>(module, "EncodeImage");
  if (!save || !encode) return nullptr;
  return std::make_unique<GravoModule>(std::move(module), save, encode);
}

std::unique_ptr<VideoWriter> TamsoVideoModule::Load() {
  win::Module module = LoadBesideProgram(u"tamso.dll");
  if (!module) return nullptr;
  auto start = Entry<StartWFn>(module, "StartVideoCaptureW");
  auto append = Entry<AppendFn>(module, "AppendFrame");
  auto end = Entry<EndFn>(module, "EndVideoCapture");
  if (!start || !append || !end) return nullptr;
  auto mark = Entry<MarkFn>(module, "MarkVideoPoint");
  auto endEx = Entry<EndExFn>(module, "EndVideoCaptureEx");
  auto counts = Entry<CountsFn>(module, "VideoCaptureCounts");
  return std::make_unique<TamsoWriter>(std::move(module), start, append, mark, end, endEx, counts);
}

}  // namespace kestrin::capture
