// The end-to-end driver's hands inside the Wine desktop. It reads one command per line on
// standard input and answers one line each ("ok ..." or "error ..."), so one Wine process serves
// a whole suite. Window handles travel as decimal numbers.
//
//   find CLASS [TITLE]          top-level window by class (and title): "ok HWND" or "ok 0"
//   child HWND CLASS [N]        first (or N-th, from 0) descendant of that class
//   tooltip HWND                the text of a visible tooltip of the window's process
//   rect HWND                   "ok L T R B CL CT CR CB VISIBLE ICONIC ZOOMED STYLE EXSTYLE"
//                               (window rectangle, client rectangle in screen coordinates)
//   text HWND                   the window text
//   gettext HWND                the text WM_GETTEXT answers (controls of other processes)
//   post HWND MSG WPARAM LPARAM PostMessage
//   send HWND MSG WPARAM LPARAM SendMessageTimeout (2 s): "ok RESULT"
//   command HWND ID             PostMessage WM_COMMAND
//   capture HWND FILE           the client area through BitBlt from the window DC, as a binary
//                               PPM (P6) written to FILE
//   printwindow HWND FILE       the whole window as PrintWindow draws it, as a PPM (Wine sends
//                               WM_PRINT with this process's DC, so only in-process use works)
//   capturescreen L T R B FILE  the same from the screen DC
//   gui HWND                    "ok GDI USER" objects of the window's process
//   guiself HWND                "ok GDI USER" as the program counts them itself (frame only)
//   foreground                  the foreground window
//   focus HWND                  the keyboard focus of the window's thread (0 when none)
//   gui-thread HWND             "ok FLAGS CAPTURE ACTIVE" of the window's thread (GUI_INMOVESIZE
//                               among the flags while a window move runs)
//   popupmenu                   the first visible menu window (#32768): "ok HWND" or "ok 0"
//   pid HWND                    the window's process id
//   cursor X Y                  puts the mouse pointer there
//   getcursor                   "ok X Y": where Wine has the mouse pointer
//   toplevel HWND               the window's top-level ancestor
//   dlgitem HWND ID             a dialog's control
//   settext HWND TEXT           WM_SETTEXT (TEXT may be quoted)
//   move HWND X Y               moves a top-level window, keeping its size and z-order
//   quit
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

HWND ParseHwnd(const wchar_t* s) { return reinterpret_cast<HWND>(static_cast<INT_PTR>(_wcstoi64(s, nullptr, 10))); }
long long Num(HWND h) { return static_cast<long long>(reinterpret_cast<INT_PTR>(h)); }

std::vector<std::wstring> Split(const std::wstring& line) {
  std::vector<std::wstring> out;
  std::wstring cur;
  bool quoted = false;
  for (wchar_t c : line) {
    if (c == L'"') {
      quoted = !quoted;
    } else if (c == L' ' && !quoted) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

struct ChildSearch {
  const wchar_t* cls;
  HWND found;
  int skip;  // matches to pass over first
};

BOOL CALLBACK FindChild(HWND h, LPARAM p) {
  auto* s = reinterpret_cast<ChildSearch*>(p);
  wchar_t name[256];
  GetClassNameW(h, name, 256);
  if (_wcsicmp(name, s->cls) == 0 && s->skip-- == 0) {
    s->found = h;
    return FALSE;
  }
  return TRUE;
}

struct TipSearch {
  DWORD pid;
  std::wstring text;
};

BOOL CALLBACK FindTip(HWND h, LPARAM p) {
  auto* s = reinterpret_cast<TipSearch*>(p);
  wchar_t name[64];
  GetClassNameW(h, name, 64);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (_wcsicmp(name, L"tooltips_class32") == 0 && IsWindowVisible(h) && pid == s->pid) {
    // WM_GETTEXT itself (marshalled across processes): a tooltip keeps no window caption.
    wchar_t buf[512] = {};
    DWORD_PTR r = 0;
    SendMessageTimeoutW(h, WM_GETTEXT, 512, LPARAM(buf), SMTO_NORMAL, 2000, &r);
    s->text = buf;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK FindMenuWindow(HWND h, LPARAM p) {
  wchar_t name[64];
  GetClassNameW(h, name, 64);
  if (wcscmp(name, L"#32768") == 0 && IsWindowVisible(h)) {
    *reinterpret_cast<HWND*>(p) = h;
    return FALSE;
  }
  return TRUE;
}

bool WritePpm(const std::wstring& file, HDC src, int x, int y, int w, int h, HWND printed = nullptr) {
  HDC mem = CreateCompatibleDC(src);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(src, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib) {
    DeleteDC(mem);
    return false;
  }
  HGDIOBJ old = SelectObject(mem, dib);
  if (printed) {
    PrintWindow(printed, mem, 0);  // the window draws itself into our bitmap
  } else {
    BitBlt(mem, 0, 0, w, h, src, x, y, SRCCOPY);
  }
  GdiFlush();
  FILE* f = _wfopen(file.c_str(), L"wb");
  bool ok = f != nullptr;
  if (f) {
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    const auto* p = static_cast<const unsigned char*>(bits);
    std::vector<unsigned char> row(std::size_t(w) * 3);
    for (int yy = 0; yy < h; ++yy) {
      for (int xx = 0; xx < w; ++xx) {
        const unsigned char* px = p + (std::size_t(yy) * w + xx) * 4;
        row[xx * 3 + 0] = px[2];
        row[xx * 3 + 1] = px[1];
        row[xx * 3 + 2] = px[0];
      }
      std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
  }
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  return ok;
}

void Answer(const std::wstring& s) {
  std::string utf8;
  int n = WideCharToMultiByte(CP_UTF8, 0, s.c_str(), int(s.size()), nullptr, 0, nullptr, nullptr);
  utf8.resize(std::size_t(n));
  WideCharToMultiByte(CP_UTF8, 0, s.c_str(), int(s.size()), utf8.data(), n, nullptr, nullptr);
  // One answer on one line: a line break travels as 0x1f, which the driver turns back, and a
  // carriage return is left out (the driver's text stream would end the line there).
  std::string line;
  for (char c : utf8)
    if (c != '\r') line += c == '\n' ? '\x1f' : c;
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::wstring Run(const std::vector<std::wstring>& a) {
  const std::wstring& c = a[0];
  auto arg = [&](std::size_t i) -> const wchar_t* { return i < a.size() ? a[i].c_str() : L""; };
  if (c == L"find") {
    HWND h = FindWindowW(arg(1), a.size() > 2 ? arg(2) : nullptr);
    return L"ok " + std::to_wstring(Num(h));
  }
  if (c == L"child") {
    ChildSearch s{arg(2), nullptr, a.size() > 3 ? _wtoi(arg(3)) : 0};
    EnumChildWindows(ParseHwnd(arg(1)), FindChild, LPARAM(&s));
    return L"ok " + std::to_wstring(Num(s.found));
  }
  if (c == L"owner") return L"ok " + std::to_wstring(Num(GetWindow(ParseHwnd(arg(1)), GW_OWNER)));
  if (c == L"taskbutton") {
    // Wine's taskbar: a child of the tray window per top-level window, its control id the
    // window's handle, shown while the window has a button. "ok <tray> <shown>", shown -1: none.
    struct Search {
      HWND target;
      int shown;
    } s{ParseHwnd(arg(1)), -1};
    HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr);
    if (tray) {
      EnumChildWindows(tray, [](HWND child, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        if (static_cast<DWORD>(GetDlgCtrlID(child)) != static_cast<DWORD>(Num(s->target))) return TRUE;
        s->shown = IsWindowVisible(child) ? 1 : 0;
        return FALSE;
      }, LPARAM(&s));
    }
    return L"ok " + std::to_wstring(Num(tray)) + L" " + std::to_wstring(s.shown);
  }
  if (c == L"regionmask") {
    // The window's region over its window rectangle as a PGM file: 255 inside, 0 outside (all 255
    // without a region).
    HWND h = ParseHwnd(arg(1));
    RECT r;
    if (!GetWindowRect(h, &r)) return L"error no window";
    const int w = r.right - r.left, ht = r.bottom - r.top;
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    const bool has = GetWindowRgn(h, rgn) != ERROR;
    FILE* f = _wfopen(arg(2), L"wb");
    if (!f) {
      DeleteObject(rgn);
      return L"error open";
    }
    std::fprintf(f, "P5\n%d %d\n255\n", w, ht);
    std::vector<unsigned char> row(static_cast<std::size_t>(w));
    for (int y = 0; y < ht; ++y) {
      for (int x = 0; x < w; ++x) row[std::size_t(x)] = (!has || PtInRegion(rgn, x, y)) ? 255 : 0;
      std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
    DeleteObject(rgn);
    return L"ok";
  }
  if (c == L"rect") {
    HWND h = ParseHwnd(arg(1));
    if (!IsWindow(h)) return L"error no window";
    RECT r, cr;
    GetWindowRect(h, &r);
    GetClientRect(h, &cr);
    MapWindowPoints(h, nullptr, reinterpret_cast<POINT*>(&cr), 2);
    wchar_t buf[256];
    swprintf(buf, 256, L"ok %ld %ld %ld %ld %ld %ld %ld %ld %d %d %d %lu %lu", r.left, r.top, r.right, r.bottom,
             cr.left, cr.top, cr.right, cr.bottom, IsWindowVisible(h) ? 1 : 0, IsIconic(h) ? 1 : 0,
             IsZoomed(h) ? 1 : 0, static_cast<unsigned long>(GetWindowLongW(h, GWL_STYLE)),
             static_cast<unsigned long>(GetWindowLongW(h, GWL_EXSTYLE)));
    return buf;
  }
  if (c == L"text") {
    wchar_t buf[4096] = {};
    GetWindowTextW(ParseHwnd(arg(1)), buf, 4096);
    return std::wstring(L"ok ") + buf;
  }
  if (c == L"gettext") {
    // WM_GETTEXT: a control of another process (an edit's text, which GetWindowText does not read).
    wchar_t buf[4096] = {};
    DWORD_PTR n = 0;
    SendMessageTimeoutW(ParseHwnd(arg(1)), WM_GETTEXT, 4096, LPARAM(buf), SMTO_ABORTIFHUNG, 2000, &n);
    return std::wstring(L"ok ") + buf;
  }
  if (c == L"post" || c == L"send") {
    HWND h = ParseHwnd(arg(1));
    UINT msg = UINT(wcstoul(arg(2), nullptr, 0));
    WPARAM wp = WPARAM(_wcstoui64(arg(3), nullptr, 0));
    LPARAM lp = LPARAM(_wcstoi64(arg(4), nullptr, 0));
    if (c == L"post") return PostMessageW(h, msg, wp, lp) ? L"ok" : L"error post";
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(h, msg, wp, lp, SMTO_NORMAL, 2000, &result)) return L"error send";
    return L"ok " + std::to_wstring(static_cast<unsigned long long>(result));
  }
  if (c == L"command") {
    return PostMessageW(ParseHwnd(arg(1)), WM_COMMAND, WPARAM(wcstoul(arg(2), nullptr, 0)), 0) ? L"ok"
                                                                                                 : L"error post";
  }
  if (c == L"capture") {
    HWND h = ParseHwnd(arg(1));
    RECT cr;
    if (!GetClientRect(h, &cr)) return L"error no window";
    HDC dc = GetDC(h);
    bool ok = WritePpm(a.size() > 2 ? a[2] : L"", dc, 0, 0, cr.right, cr.bottom);
    ReleaseDC(h, dc);
    return ok ? L"ok " + std::to_wstring(cr.right) + L" " + std::to_wstring(cr.bottom) : L"error capture";
  }
  if (c == L"printwindow") {
    HWND h = ParseHwnd(arg(1));
    RECT r;
    if (!GetWindowRect(h, &r)) return L"error no window";
    HDC dc = GetDC(nullptr);
    bool ok = WritePpm(a.size() > 2 ? a[2] : L"", dc, 0, 0, r.right - r.left, r.bottom - r.top, h);
    ReleaseDC(nullptr, dc);
    return ok ? L"ok" : L"error print";
  }
  if (c == L"capturescreen") {
    int l = _wtoi(arg(1)), t = _wtoi(arg(2)), r = _wtoi(arg(3)), b = _wtoi(arg(4));
    HDC dc = GetDC(nullptr);
    bool ok = WritePpm(a.size() > 5 ? a[5] : L"", dc, l, t, r - l, b - t);
    ReleaseDC(nullptr, dc);
    return ok ? L"ok" : L"error capture";
  }
  if (c == L"gui") {
    DWORD pid = 0;
    GetWindowThreadProcessId(ParseHwnd(arg(1)), &pid);
    HANDLE p = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
    if (!p) return L"error process";
    DWORD gdi = GetGuiResources(p, GR_GDIOBJECTS), user = GetGuiResources(p, GR_USEROBJECTS);
    CloseHandle(p);
    return L"ok " + std::to_wstring(gdi) + L" " + std::to_wstring(user);
  }
  if (c == L"guiself") {
    // The program's own count (its diagnostics message), for platforms where gui does not count.
    UINT msg = RegisterWindowMessageW(L"KestrinGuiResources");
    DWORD_PTR r = 0;
    if (!SendMessageTimeoutW(ParseHwnd(arg(1)), msg, 0, 0, SMTO_NORMAL, 5000, &r)) return L"error send";
    return L"ok " + std::to_wstring(LOWORD(r)) + L" " + std::to_wstring(HIWORD(r));
  }
  if (c == L"foreground") return L"ok " + std::to_wstring(Num(GetForegroundWindow()));
  if (c == L"focus" && a.size() >= 2) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    DWORD thread = GetWindowThreadProcessId(ParseHwnd(a[1].c_str()), nullptr);
    if (!thread || !GetGUIThreadInfo(thread, &info)) return L"ok 0";
    return L"ok " + std::to_wstring(Num(info.hwndFocus));
  }
  if (c == L"gui-thread" && a.size() >= 2) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    DWORD thread = GetWindowThreadProcessId(ParseHwnd(a[1].c_str()), nullptr);
    if (!thread || !GetGUIThreadInfo(thread, &info)) return L"error gui-thread";
    return L"ok " + std::to_wstring(info.flags) + L" " + std::to_wstring(Num(info.hwndCapture)) + L" " +
           std::to_wstring(Num(info.hwndActive));
  }
  if (c == L"popupmenu") {
    HWND found = nullptr;
    EnumWindows(FindMenuWindow, LPARAM(&found));
    return L"ok " + std::to_wstring(Num(found));
  }
  if (c == L"pid") {
    DWORD pid = 0;
    GetWindowThreadProcessId(ParseHwnd(arg(1)), &pid);
    return L"ok " + std::to_wstring(pid);
  }
  if (c == L"tooltip") {
    TipSearch s{0, L""};
    GetWindowThreadProcessId(ParseHwnd(arg(1)), &s.pid);
    EnumWindows(FindTip, LPARAM(&s));
    return L"ok " + s.text;
  }
  if (c == L"cursor") return SetCursorPos(_wtoi(arg(1)), _wtoi(arg(2))) ? L"ok" : L"error cursor";
  if (c == L"getcursor") {
    POINT p{};
    if (!GetCursorPos(&p)) return L"error getcursor";
    return L"ok " + std::to_wstring(p.x) + L" " + std::to_wstring(p.y);
  }
  if (c == L"toplevel") return L"ok " + std::to_wstring(Num(GetAncestor(ParseHwnd(arg(1)), GA_ROOT)));
  if (c == L"dlgitem") return L"ok " + std::to_wstring(Num(GetDlgItem(ParseHwnd(arg(1)), _wtoi(arg(2)))));
  if (c == L"settext") {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(ParseHwnd(arg(1)), WM_SETTEXT, 0, LPARAM(arg(2)), SMTO_NORMAL, 2000, &result);
    return L"ok";
  }
  if (c == L"move") {
    return SetWindowPos(ParseHwnd(arg(1)), nullptr, _wtoi(arg(2)), _wtoi(arg(3)), 0, 0,
                        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)
               ? L"ok"
               : L"error move";
  }
  return L"error unknown command";
}

}  // namespace

int wmain() {
  SetProcessDPIAware();
  _setmode(_fileno(stdout), _O_BINARY);  // answers end in "\n" alone
  char line[8192];
  while (std::fgets(line, sizeof(line), stdin)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), int(s.size()), nullptr, 0);
    std::wstring w(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.c_str(), int(s.size()), w.data(), n);
    std::vector<std::wstring> a = Split(w);
    if (a.empty()) continue;
    if (a[0] == L"quit") break;
    Answer(Run(a));
  }
  return 0;
}
