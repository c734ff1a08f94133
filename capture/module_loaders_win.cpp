#include "capture/module_loaders_win.h"

#include <windows.h>

#include "platform/files.h"

namespace kestrin::capture {
namespace {

HMODULE LoadBesideProgram(const char16_t* name) {
  std::u16string path = plat::JoinPath(plat::ProgramFolder(), name);
  return LoadLibraryExW(reinterpret_cast<const wchar_t*>(path.c_str()), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <class F>
F Entry(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

using SaveImageFn = int(__cdecl*)(const char*, int, HBITMAP);
using StartWFn = int(__cdecl*)(int, const wchar_t*, int, int, int);
using AppendFn = void(__cdecl*)(int, int, const void*);
using MarkFn = void(__cdecl*)(int, int);
using EndFn = void(__cdecl*)();
using EndExFn = int(__cdecl*)(unsigned*, unsigned*);

constexpr int kEndCutShort = 4;

// The wide-character start, so that any name the file system takes is the file's name; the end
// that says how it went and the tap marks when the module has them.
class TamsoWriter final : public VideoWriter {
 public:
  TamsoWriter(HMODULE module, StartWFn start, AppendFn append, MarkFn mark, EndFn end, EndExFn endEx)
      : module_(module), start_(start), append_(append), mark_(mark), end_(end), endEx_(endEx) {}
  ~TamsoWriter() override { FreeLibrary(module_); }
  int StartVideoCapture(int type, const std::u16string& path, int width, int height, int bitsPerPixel,
                        std::uint32_t* systemError) override {
    SetLastError(0);
    int r = start_(type, reinterpret_cast<const wchar_t*>(path.c_str()), width, height, bitsPerPixel);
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

 private:
  HMODULE module_;
  StartWFn start_;
  AppendFn append_;
  MarkFn mark_;
  EndFn end_;
  EndExFn endEx_;
};

}  // namespace

bool GravoImageWriter::Save(const std::string& path, int typeCode, void* bitmap) {
  HMODULE module = LoadBesideProgram(u"gravo.dll");
  if (!module) return false;
  auto save = Entry<SaveImageFn>(module, "SaveImage");
  if (save) save(path.c_str(), typeCode, static_cast<HBITMAP>(bitmap));
  FreeLibrary(module);
  return save != nullptr;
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
                                       Entry<EndExFn>(module, "EndVideoCaptureEx"));
}

}  // namespace kestrin::capture
