// pelto.dll loaded at run time: "init", "uninstall", "install", "setZone", "setMode", "cleanup",
// C calling convention, results unused.
//
// The module is loaded from the program's folder by its full path, never by a bare name: a bare
// name would also find a pelto.dll in the current folder or on PATH, which would then run inside
// the program and see every key typed on the desktop.
#include "input/pelto_hook_win.h"

#include <windows.h>

#include "input/null_input_hook.h"
#include "platform/files.h"
#include "platform/wide_text.h"

namespace kestrin {
namespace {

using InitFn = void(__cdecl*)(unsigned int);
using VoidFn = void(__cdecl*)();
using SetZoneFn = void(__cdecl*)(int, int, int, int, int);
using SetModeFn = void(__cdecl*)(int);

std::wstring ModulePath() {
  std::u16string p = plat::JoinPath(plat::ProgramFolder(), u"pelto.dll");
  return plat::WideString(p);
}

template <class F>
F Export(HMODULE m, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

class PeltoHook final : public IInputHook {
 public:
  PeltoHook(HMODULE module, VoidFn cleanup, SetZoneFn setZone, SetModeFn setMode)
      : module_(module), cleanup_(cleanup), setZone_(setZone), setMode_(setMode) {}
  ~PeltoHook() override {
    cleanup_();
    FreeLibrary(module_);
  }
  PeltoHook(const PeltoHook&) = delete;
  PeltoHook& operator=(const PeltoHook&) = delete;

  void SetZone(int x, int y, int width, int height) override { setZone_(x, y, width, height, 1); }
  void SetMode(int mode) override { setMode_(mode); }

 private:
  HMODULE module_;
  VoidFn cleanup_;
  SetZoneFn setZone_;
  SetModeFn setMode_;
};

class PeltoHookService final : public IInputHookService {
 public:
  std::unique_ptr<IInputHook> Load(std::uint32_t uiThread) override {
    HMODULE m = LoadLibraryExW(ModulePath().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!m) return std::make_unique<NullInputHook>();
    auto init = Export<InitFn>(m, "init");
    auto uninstall = Export<VoidFn>(m, "uninstall");
    auto install = Export<VoidFn>(m, "install");
    auto setZone = Export<SetZoneFn>(m, "setZone");
    auto setMode = Export<SetModeFn>(m, "setMode");
    auto cleanup = Export<VoidFn>(m, "cleanup");
    if (!init || !uninstall || !install || !setZone || !setMode || !cleanup) {
      FreeLibrary(m);  // not the module it claims to be: none of it is called
      return std::make_unique<NullInputHook>();
    }
    init(uiThread);
    uninstall();
    install();
    return std::make_unique<PeltoHook>(m, cleanup, setZone, setMode);
  }
};

}  // namespace

std::unique_ptr<IInputHookService> MakeInputHookService() {
  if (GetFileAttributesW(ModulePath().c_str()) == INVALID_FILE_ATTRIBUTES)
    return std::make_unique<NullInputHookService>();
  return std::make_unique<PeltoHookService>();
}

}  // namespace kestrin
