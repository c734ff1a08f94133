// The file-drop suite's hands inside the Wine desktop. One command per line on standard input,
// one answer line each ("ok ..." or "error ...").
//
//   drop HWND PATH...          writes a DROPFILES list of the paths into the window's process
//                              and posts WM_DROPFILES with it (a drop handle posted from another
//                              process is not translated by Wine, memory in the target is)
//   dragdrop HWND PATH...      an OLE drag of the paths (CF_HDROP) from this process onto the
//                              middle of the window, with real button input: "ok EFFECT"
//   target X Y W H             a window of this process at that place, registered as an OLE drop
//                              target for files (it runs on a thread of its own): "ok HWND"
//   received                   the paths dropped on it so far, joined by "|"
//   threads HWND               the number of threads of the window's process
//   render FILE PERCENT INDEX COUNT NAME FROM TO
//                              the copy-progress window's 237 x 100 drawn area as it should look
//                              for that report, drawn here from the window's drawing rules, as
//                              a PPM (P6) in FILE
//   quit
#include <windows.h>

#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

HWND ParseHwnd(const std::wstring& s) {
  return reinterpret_cast<HWND>(static_cast<INT_PTR>(_wcstoi64(s.c_str(), nullptr, 10)));
}

std::vector<std::wstring> Split(const std::wstring& line) {
  std::vector<std::wstring> out;
  std::wstring cur;
  bool quoted = false, any = false;
  for (wchar_t c : line) {
    if (c == L'"') {
      quoted = !quoted;
      any = true;
    } else if (c == L' ' && !quoted) {
      if (any) out.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any) out.push_back(cur);
  return out;
}

// DROPFILES followed by the NUL-separated wide paths and a final NUL.
std::vector<char> DropBlock(const std::vector<std::wstring>& paths) {
  std::wstring list;
  for (auto& p : paths) {
    list += p;
    list += L'\0';
  }
  list += L'\0';
  std::vector<char> block(sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
  DROPFILES df{};
  df.pFiles = sizeof(DROPFILES);
  df.fWide = TRUE;
  std::memcpy(block.data(), &df, sizeof df);
  std::memcpy(block.data() + sizeof df, list.data(), list.size() * sizeof(wchar_t));
  return block;
}

std::wstring PostDrop(HWND target, const std::vector<std::wstring>& paths) {
  DWORD pid = 0;
  GetWindowThreadProcessId(target, &pid);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) return L"error open process";
  std::vector<char> block = DropBlock(paths);
  void* remote = VirtualAllocEx(process, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  bool ok = remote && WriteProcessMemory(process, remote, block.data(), block.size(), nullptr);
  CloseHandle(process);
  if (!ok) return L"error write";
  return PostMessageW(target, WM_DROPFILES, WPARAM(remote), 0) ? L"ok" : L"error post";
}

// A data object offering one CF_HDROP in global memory.
class FilesData final : public IDataObject {
 public:
  explicit FilesData(std::vector<char> block) : block_(std::move(block)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDataObject)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* f, STGMEDIUM* m) override {
    if (QueryGetData(f) != S_OK) return DV_E_FORMATETC;
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, block_.size());
    if (!g) return E_OUTOFMEMORY;
    std::memcpy(GlobalLock(g), block_.data(), block_.size());
    GlobalUnlock(g);
    m->tymed = TYMED_HGLOBAL;
    m->hGlobal = g;
    m->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* f) override {
    return f && f->cfFormat == CF_HDROP && (f->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD dir, IEnumFORMATETC** out) override {
    if (dir != DATADIR_GET) return E_NOTIMPL;
    FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return SHCreateStdEnumFmtEtc(1, &f, out);
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  std::vector<char> block_;
  ULONG refs_ = 1;
};

class DropSource final : public IDropSource {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropSource)) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
    if (escape) return DRAGDROP_S_CANCEL;
    return (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

void Mouse(DWORD flags, int x, int y) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = MulDiv(x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  in.mi.dy = MulDiv(y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  in.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
  SendInput(1, &in, sizeof in);
}

std::wstring DragDrop(HWND target, const std::vector<std::wstring>& paths) {
  RECT r;
  if (!GetWindowRect(target, &r)) return L"error window";
  int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  Mouse(0, x - 30, y);
  Mouse(MOUSEEVENTF_LEFTDOWN, x - 30, y);
  // The moves onto the target and the release come while DoDragDrop runs its loop.
  HANDLE mover = CreateThread(nullptr, 0, [](void* p) -> DWORD {
    auto* at = static_cast<POINT*>(p);
    for (int i = 1; i <= 10; ++i) {
      Sleep(50);
      Mouse(0, at->x - 30 + i * 3, at->y);
    }
    Sleep(200);
    Mouse(MOUSEEVENTF_LEFTUP, at->x, at->y);
    return 0;
  }, new POINT{x, y}, 0, nullptr);
  FilesData data(DropBlock(paths));
  DropSource source;
  DWORD effect = DROPEFFECT_NONE;
  HRESULT hr = DoDragDrop(&data, &source, DROPEFFECT_COPY, &effect);
  WaitForSingleObject(mover, 5000);
  CloseHandle(mover);
  wchar_t out[64];
  swprintf(out, 64, L"ok %lu %08lx", effect, unsigned(hr));
  return out;
}

// The drop target of "target": takes CF_HDROP, keeps the paths.
CRITICAL_SECTION g_receivedLock;
std::wstring g_received;

class FileTarget final : public IDropTarget {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropTarget)) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    *effect = DROPEFFECT_NONE;
    if (data->GetData(&f, &m) != S_OK) return S_OK;
    HDROP drop = static_cast<HDROP>(GlobalLock(m.hGlobal));
    UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    EnterCriticalSection(&g_receivedLock);
    for (UINT i = 0; i < n; ++i) {
      wchar_t path[MAX_PATH * 2];
      DragQueryFileW(drop, i, path, MAX_PATH * 2);
      if (!g_received.empty()) g_received += L"|";
      g_received += path;
    }
    LeaveCriticalSection(&g_receivedLock);
    GlobalUnlock(m.hGlobal);
    ReleaseStgMedium(&m);
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
};

struct TargetPlace {
  RECT r;
  HANDLE ready;
  HWND hwnd;
};

DWORD WINAPI TargetThread(void* p) {
  auto* place = static_cast<TargetPlace*>(p);
  OleInitialize(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = L"KestrinTestDropTarget";
  RegisterClassW(&wc);
  RECT r = place->r;
  HWND w = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"Drop here", WS_POPUP | WS_VISIBLE | WS_BORDER, r.left,
                           r.top, r.right, r.bottom, nullptr, nullptr, wc.hInstance, nullptr);
  static FileTarget target;
  RegisterDragDrop(w, &target);
  place->hwnd = w;
  SetEvent(place->ready);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

std::wstring Target(const std::vector<std::wstring>& a) {
  if (a.size() < 5) return L"error arguments";
  static TargetPlace place{};
  place.r = RECT{_wtoi(a[1].c_str()), _wtoi(a[2].c_str()), _wtoi(a[3].c_str()), _wtoi(a[4].c_str())};
  place.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE t = CreateThread(nullptr, 0, TargetThread, &place, 0, nullptr);
  if (!t) return L"error thread";
  CloseHandle(t);
  WaitForSingleObject(place.ready, 10000);
  return L"ok " + std::to_wstring(reinterpret_cast<INT_PTR>(place.hwnd));
}

std::wstring Received() {
  EnterCriticalSection(&g_receivedLock);
  std::wstring r = g_received;
  LeaveCriticalSection(&g_receivedLock);
  return L"ok " + r;
}

std::wstring Threads(HWND target) {
  DWORD pid = 0;
  GetWindowThreadProcessId(target, &pid);
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return L"error snapshot";
  THREADENTRY32 te{};
  te.dwSize = sizeof te;
  int n = 0;
  for (BOOL more = Thread32First(snap, &te); more; more = Thread32Next(snap, &te))
    if (te.th32OwnerProcessID == pid) ++n;
  CloseHandle(snap);
  return L"ok " + std::to_wstring(n);
}

// The expected drawing: white area, a rule at y 98, "Arial" 9 pt texts on one line, vertically
// centred, left-aligned, transparent, clipped to their rectangles; each bar with a grey shadow
// moved by (3, 3), a black frame with a white inside, dark grey text, a navy fill and the text
// again in white over the fill; a bar at 0 % is not drawn.
void ExpectedBar(HDC dc, RECT r, int v, const std::wstring& text) {
  if (v == 0) return;
  RECT shadow{r.left + 3, r.top + 3, r.right + 3, r.bottom + 3};
  HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
  FillRect(dc, &shadow, grey);
  DeleteObject(grey);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  const UINT format = DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX;
  RECT t = r;
  SetTextColor(dc, RGB(96, 96, 96));
  DrawTextW(dc, text.c_str(), int(text.size()), &t, format);
  RECT fill{r.left, r.top, r.left + v * (r.right - r.left) / 100, r.bottom};
  HBRUSH navy = CreateSolidBrush(RGB(0, 0, 128));
  FillRect(dc, &fill, navy);
  DeleteObject(navy);
  HRGN clip = CreateRectRgnIndirect(&fill);
  SelectClipRgn(dc, clip);
  SetTextColor(dc, RGB(255, 255, 255));
  t = r;
  DrawTextW(dc, text.c_str(), int(text.size()), &t, format);
  SelectClipRgn(dc, nullptr);
  DeleteObject(clip);
}

std::wstring Render(const std::vector<std::wstring>& a) {
  if (a.size() < 8) return L"error arguments";
  const int percent = _wtoi(a[2].c_str()), index = _wtoi(a[3].c_str()), count = _wtoi(a[4].c_str());
  const int w = 237, h = 100;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ oldBmp = SelectObject(dc, bmp);
  RECT all{0, 0, w, h};
  FillRect(dc, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
  MoveToEx(dc, 1, 98, nullptr);
  LineTo(dc, 236, 98);
  LOGFONTW lf{};
  lf.lfHeight = -MulDiv(9, GetDeviceCaps(screen, LOGPIXELSY), 72);
  lf.lfCharSet = DEFAULT_CHARSET;
  wcscpy(lf.lfFaceName, L"Arial");
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  const UINT format = DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX;
  SetTextColor(dc, RGB(0, 0, 0));
  RECT nameRect{10, 3, 230, 23};
  DrawTextW(dc, a[5].c_str(), int(a[5].size()), &nameRect, format);
  std::wstring fromTo = L"From '" + a[6] + L"' To '" + a[7] + L"'";
  RECT fromToRect{10, 48, 230, 68};
  DrawTextW(dc, fromTo.c_str(), int(fromTo.size()), &fromToRect, format);
  const wchar_t* dots = percent % 3 == 0 ? L"..." : L"..";
  wchar_t text[128];
  swprintf(text, 128, L" %d%% copied%ls", percent, dots);
  ExpectedBar(dc, RECT{10, 23, 230, 43}, percent, text);
  int overall = index * 100 / count + percent / count;
  swprintf(text, 128, L" %d%% (%d/%d files) done%ls", overall, index + 1, count, dots);
  ExpectedBar(dc, RECT{10, 68, 230, 88}, overall, text);
  SelectObject(dc, oldFont);
  DeleteObject(font);

  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  std::vector<unsigned char> px(std::size_t(w) * h * 4);
  SelectObject(dc, oldBmp);
  GetDIBits(dc, bmp, 0, h, px.data(), &bi, DIB_RGB_COLORS);
  DeleteObject(bmp);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  FILE* f = _wfopen(a[1].c_str(), L"wb");
  if (!f) return L"error file";
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
    unsigned char rgb[3] = {px[i * 4 + 2], px[i * 4 + 1], px[i * 4]};
    std::fwrite(rgb, 1, 3, f);
  }
  std::fclose(f);
  return L"ok";
}

std::wstring Run(const std::vector<std::wstring>& a) {
  if (a.empty()) return L"error empty";
  std::vector<std::wstring> paths(a.begin() + std::min<size_t>(2, a.size()), a.end());
  if (a[0] == L"drop" && a.size() >= 2) return PostDrop(ParseHwnd(a[1]), paths);
  if (a[0] == L"dragdrop" && a.size() >= 2) return DragDrop(ParseHwnd(a[1]), paths);
  if (a[0] == L"threads" && a.size() >= 2) return Threads(ParseHwnd(a[1]));
  if (a[0] == L"target") return Target(a);
  if (a[0] == L"received") return Received();
  if (a[0] == L"render") return Render(a);
  return L"error unknown command";
}

}  // namespace

int wmain() {
  OleInitialize(nullptr);
  InitializeCriticalSection(&g_receivedLock);
  char line[8192];
  while (std::fgets(line, sizeof line, stdin)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
    std::vector<std::wstring> args = Split(w);
    if (!args.empty() && args[0] == L"quit") break;
    std::wstring answer = Run(args);
    int m = WideCharToMultiByte(CP_UTF8, 0, answer.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(m > 0 ? m - 1 : 0, '\0');
    if (m > 1) WideCharToMultiByte(CP_UTF8, 0, answer.c_str(), -1, out.data(), m, nullptr, nullptr);
    std::printf("%s\n", out.c_str());
    std::fflush(stdout);
  }
  OleUninitialize();
  return 0;
}
