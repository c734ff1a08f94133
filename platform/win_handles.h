// Owners of Win32 handles: each wrapper releases what it holds exactly once, in the way that
// handle needs. Copies are deleted (a copied owner would free twice); moves hand the handle over
// and leave the source empty. Every folder's Windows files use them; nothing is freed by hand.
//
//   GdiObject<H>     DeleteObject           brushes, pens, fonts, bitmaps, regions
//   SelectGuard      SelectObject back      the object a DC held before, restored at scope end
//   WindowDc         ReleaseDC              GetDC of a window (or of the screen)
//   MemoryDc         DeleteDC               CreateCompatibleDC
//   PaintDc          EndPaint               BeginPaint ... EndPaint of one WM_PAINT
//   Menu             DestroyMenu            a menu and its sub-menus
//   AcceleratorTable DestroyAcceleratorTable
//   ImageList        ImageList_Destroy
//   Icon             DestroyIcon            icons loaded with LoadImage (not shared ones)
//   KernelHandle     CloseHandle            mutexes, events, threads, files
//   GlobalMemory     GlobalFree             until release() hands it to the clipboard
//   GlobalLockGuard  GlobalUnlock           a locked block's pointer
//   ClipboardScope   CloseClipboard         an opened clipboard
//   Module           FreeLibrary            LoadLibrary / LoadLibraryEx
//   Hook             UnhookWindowsHookEx    SetWindowsHookEx
//   RegistryKey      RegCloseKey            RegCreateKeyEx / RegOpenKeyEx (never a predefined root)
//   LocalMemory      LocalFree              FormatMessage's buffer, CommandLineToArgvW, CryptProtectData
//   ComStartup       CoUninitialize         CoInitializeEx of this thread, when it succeeded
//   OleStartup       OleUninitialize        OleInitialize of this thread, when it succeeded
//
// ProcAddress<F> is the one typed GetProcAddress: the export as a pointer of the wanted function
// type, or null. The socket library's start-up has its portable owner, net::SocketLibrary.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <ole2.h>

#include <type_traits>
#include <utility>

namespace kestrin::win {

// A handle H released by Release when the owner ends or is reset. nullptr is "none".
template <typename H, void (*Release)(H)>
class Unique {
 public:
  Unique() = default;
  explicit Unique(H h) : h_(h) {}
  ~Unique() { reset(); }
  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;
  Unique(Unique&& o) noexcept : h_(o.release()) {}
  Unique& operator=(Unique&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }

  H get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  // Gives the handle up without releasing it.
  H release() { return std::exchange(h_, nullptr); }
  void reset(H h = nullptr) {
    if (h_) Release(h_);
    h_ = h;
  }

 private:
  H h_ = nullptr;
};

namespace release {
template <typename H>
inline void Gdi(H h) { ::DeleteObject(h); }
inline void Dc(HDC h) { ::DeleteDC(h); }
inline void Menu(HMENU h) { ::DestroyMenu(h); }
inline void Accel(HACCEL h) { ::DestroyAcceleratorTable(h); }
inline void Images(HIMAGELIST h) { ::ImageList_Destroy(h); }
inline void Icon(HICON h) { ::DestroyIcon(h); }
inline void Kernel(HANDLE h) { ::CloseHandle(h); }
inline void Global(HGLOBAL h) { ::GlobalFree(h); }
inline void Library(HMODULE h) { ::FreeLibrary(h); }
inline void WindowsHook(HHOOK h) { ::UnhookWindowsHookEx(h); }
inline void Key(HKEY h) { ::RegCloseKey(h); }
inline void Local(HLOCAL h) { ::LocalFree(h); }
}  // namespace release

template <typename H>
using GdiObject = Unique<H, &release::Gdi<H>>;
using Brush = GdiObject<HBRUSH>;
using Pen = GdiObject<HPEN>;
using Font = GdiObject<HFONT>;
using Bitmap = GdiObject<HBITMAP>;
using Region = GdiObject<HRGN>;
using MemoryDc = Unique<HDC, &release::Dc>;
using Menu = Unique<HMENU, &release::Menu>;
using AcceleratorTable = Unique<HACCEL, &release::Accel>;
using ImageList = Unique<HIMAGELIST, &release::Images>;
using Icon = Unique<HICON, &release::Icon>;
using GlobalMemory = Unique<HGLOBAL, &release::Global>;
using Module = Unique<HMODULE, &release::Library>;
using Hook = Unique<HHOOK, &release::WindowsHook>;
using RegistryKey = Unique<HKEY, &release::Key>;
using LocalMemory = Unique<HLOCAL, &release::Local>;

// CloseHandle's "none" is null here; a handle from CreateFile that failed (INVALID_HANDLE_VALUE)
// is never stored.
using KernelHandle = Unique<HANDLE, &release::Kernel>;

// Selects obj into dc and puts the previous object back at scope end. The selected object must
// outlive the guard (declare it first). A null obj selects nothing.
class SelectGuard {
 public:
  SelectGuard(HDC dc, HGDIOBJ obj) : dc_(dc), old_(dc && obj ? ::SelectObject(dc, obj) : nullptr) {}
  ~SelectGuard() {
    if (old_ && old_ != HGDI_ERROR) ::SelectObject(dc_, old_);
  }
  SelectGuard(const SelectGuard&) = delete;
  SelectGuard& operator=(const SelectGuard&) = delete;
  SelectGuard(SelectGuard&&) = delete;
  SelectGuard& operator=(SelectGuard&&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// GetDC(hwnd) (null: the screen), released with the window it came from.
class WindowDc {
 public:
  explicit WindowDc(HWND hwnd) : hwnd_(hwnd), dc_(::GetDC(hwnd)) {}
  ~WindowDc() {
    if (dc_) ::ReleaseDC(hwnd_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  WindowDc(WindowDc&&) = delete;
  WindowDc& operator=(WindowDc&&) = delete;
  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND hwnd_;
  HDC dc_;
};

// One WM_PAINT's BeginPaint, ended by EndPaint.
class PaintDc {
 public:
  explicit PaintDc(HWND hwnd) : hwnd_(hwnd), dc_(::BeginPaint(hwnd, &ps_)) {}
  ~PaintDc() { ::EndPaint(hwnd_, &ps_); }
  PaintDc(const PaintDc&) = delete;
  PaintDc& operator=(const PaintDc&) = delete;
  PaintDc(PaintDc&&) = delete;
  PaintDc& operator=(PaintDc&&) = delete;
  HDC get() const { return dc_; }
  const PAINTSTRUCT& Paint() const { return ps_; }

 private:
  HWND hwnd_;
  PAINTSTRUCT ps_{};
  HDC dc_;
};

// The pointer of a locked global block, unlocked at scope end; null when the lock failed.
class GlobalLockGuard {
 public:
  explicit GlobalLockGuard(HGLOBAL block) : block_(block), p_(block ? ::GlobalLock(block) : nullptr) {}
  ~GlobalLockGuard() {
    if (p_) ::GlobalUnlock(block_);
  }
  GlobalLockGuard(const GlobalLockGuard&) = delete;
  GlobalLockGuard& operator=(const GlobalLockGuard&) = delete;
  GlobalLockGuard(GlobalLockGuard&&) = delete;
  GlobalLockGuard& operator=(GlobalLockGuard&&) = delete;
  void* get() const { return p_; }

 private:
  HGLOBAL block_;
  void* p_;
};

// OpenClipboard(owner); the clipboard is closed at scope end when it was opened.
class ClipboardScope {
 public:
  explicit ClipboardScope(HWND owner) : open_(::OpenClipboard(owner) != FALSE) {}
  ~ClipboardScope() {
    if (open_) ::CloseClipboard();
  }
  ClipboardScope(const ClipboardScope&) = delete;
  ClipboardScope& operator=(const ClipboardScope&) = delete;
  ClipboardScope(ClipboardScope&&) = delete;
  ClipboardScope& operator=(ClipboardScope&&) = delete;
  bool IsOpen() const { return open_; }

 private:
  bool open_;
};

// The export `name` of module as the function pointer type F; null when the module is null or
// has no such export. The one place a looked-up address becomes a typed function pointer.
template <typename F>
F ProcAddress(HMODULE module, const char* name) {
  static_assert(std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>,
                "ProcAddress gives function pointers");
  if (!module) return nullptr;
  // Through void*: FARPROC and F are unrelated function types.
  return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// COM for the calling thread, for the owner's lifetime. A thread already in the other apartment
// model (RPC_E_CHANGED_MODE) did not start it here, so nothing is undone.
class ComStartup {
 public:
  explicit ComStartup(DWORD model) : result_(::CoInitializeEx(nullptr, model)) {}
  ~ComStartup() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComStartup(const ComStartup&) = delete;
  ComStartup& operator=(const ComStartup&) = delete;
  ComStartup(ComStartup&&) = delete;
  ComStartup& operator=(ComStartup&&) = delete;
  bool Started() const { return SUCCEEDED(result_); }
  HRESULT Result() const { return result_; }

 private:
  HRESULT result_;
};

// OLE (drag and drop, the clipboard's data objects) for the calling thread, for the owner's
// lifetime; undone only when it started.
class OleStartup {
 public:
  OleStartup() : result_(::OleInitialize(nullptr)) {}
  ~OleStartup() {
    if (SUCCEEDED(result_)) ::OleUninitialize();
  }
  OleStartup(const OleStartup&) = delete;
  OleStartup& operator=(const OleStartup&) = delete;
  OleStartup(OleStartup&&) = delete;
  OleStartup& operator=(OleStartup&&) = delete;
  bool Started() const { return SUCCEEDED(result_); }

 private:
  HRESULT result_;
};

}  // namespace kestrin::win
