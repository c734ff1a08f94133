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
using StartFn = int(__cdecl*)(int, const char*, int, int, int);
using AppendFn = void(__cdecl*)(int, int, const void*);
using EndFn = void(__cdecl*)();

class TamsoWriter final : public VideoWriter {
 public:
  TamsoWriter(HMODULE module, StartFn start, AppendFn append, EndFn end)
      : module_(module), start_(start), append_(append), end_(end) {}
  ~TamsoWriter() override { FreeLibrary(module_); }
  int StartVideoCapture(int type, const std::string& path, int width, int height, int bitsPerPixel) override {
    return start_(type, path.c_str(), width, height, bitsPerPixel);
  }
  void AppendFrame(int width, int height, const void* pixels) override { append_(width, height, pixels); }
  void EndVideoCapture() override { end_(); }

 private:
  HMODULE module_;
  StartFn start_;
  AppendFn append_;
  EndFn end_;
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
  auto start = Entry<StartFn>(module, "StartVideoCapture");
  auto append = Entry<AppendFn>(module, "AppendFrame");
  auto end = Entry<EndFn>(module, "EndVideoCapture");
  if (!start || !append || !end) {
    FreeLibrary(module);
    return nullptr;
  }
  return std::make_unique<TamsoWriter>(module, start, append, end);
}

}  // namespace kestrin::capture
