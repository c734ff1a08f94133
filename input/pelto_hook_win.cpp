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
#include "platform/win_handles.h"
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

class PeltoHook final : public InputHook {
 public:
  PeltoHook(win::Module module, VoidFn cleanup, SetZoneFn setZone, SetModeFn setMode)
      : module_(std::move(module)), cleanup_(cleanup), setZone_(setZone), setMode_(setMode) {}
  ~PeltoHook() override { cleanup_(); }  // before the module goes
  PeltoHook(const PeltoHook&) = delete;
  PeltoHook& operator=(const PeltoHook&) = delete;

  void SetZone(int x, int y, int width, int height) override { setZone_(x, y, width, height, 1); }
  void SetMode(int mode) override { setMode_(mode); }

 private:
  win::Module module_;
  VoidFn cleanup_;
  SetZoneFn setZone_;
  SetModeFn setMode_;
};

class PeltoHookService final : public InputHookService {
 public:
  std::unique_ptr<InputHook> Load(std::uint32_t uiThread) override {
    win::Module m(LoadLibraryExW(ModulePath().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!m) return std::make_unique<NullInputHook>();
    auto init = win::ProcAddress<InitFn>(m.get(), "init");
    auto uninstall = win::ProcAddress<VoidFn>(m.get(), "uninstall");
    auto install = win::ProcAddress<VoidFn>(m.get(), "install");
    auto setZone = win::ProcAddress<SetZoneFn>(m.get(), "setZone");
    auto setMode = win::ProcAddress<SetModeFn>(m.get(), "setMode");
    auto cleanup = win::ProcAddress<VoidFn>(m.get(), "cleanup");
    // Not the module it claims to be: none of it is called, and it is freed again.
    if (!init || !uninstall || !install || !setZone || !setMode || !cleanup) return std::make_unique<NullInputHook>();
    init(uiThread);
    uninstall();
    install();
    return std::make_unique<PeltoHook>(std::move(m), cleanup, setZone, setMode);
  }
};

}  // namespace

std::unique_ptr<InputHookService> MakeInputHookService() {
  if (GetFileAttributesW(ModulePath().c_str()) == INVALID_FILE_ATTRIBUTES)
    return std::make_unique<NullInputHookService>();
  return std::make_unique<PeltoHookService>();
}

}  // namespace kestrin
