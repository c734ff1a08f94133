// A second pair of hands inside the Wine desktop for the tray, balloon and dialog suites: reads
// and sets the controls of another process's dialogs. One command per line on standard input,
// one answer line each ("ok ..." or "error ..."); handles travel as decimal numbers and texts
// come back with their line breaks as \x1f.
//
//   item HWND ID           the dialog's control with that id: "ok HWND" (0 when none)
//   settext HWND TEXT      WM_SETTEXT (TEXT may be quoted to hold blanks)
//   text HWND              WM_GETTEXT
//   combo HWND             the items of a combo box: "ok N\x1fITEM\x1f..."
//   focus HWND             the control with the keyboard focus in HWND's thread: "ok HWND ID"
//   defid HWND             the dialog's default button id (DM_GETDEFID)
//   info HWND              "ok STYLE EXSTYLE ENABLED VISIBLE OWNER"
//   menu HWND              the items of a pop-up menu window (#32768): "ok N\x1fID TEXT\x1f..."
//   region HWND            the window region's bounding box: "ok KIND L T R B"
//   quit
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

#ifndef MN_GETHMENU
#define MN_GETHMENU 0x01E1
#endif

HWND ParseHwnd(const std::wstring& s) {
  return reinterpret_cast<HWND>(static_cast<INT_PTR>(_wcstoi64(s.c_str(), nullptr, 10)));
}
long long Num(HWND h) { return static_cast<long long>(reinterpret_cast<INT_PTR>(h)); }

std::vector<std::wstring> Split(const std::wstring& line) {
  std::vector<std::wstring> out;
  std::wstring cur;
  bool quoted = false, any = false;
  for (wchar_t c : line) {
    if (c == L'"') {
      quoted = !quoted;
      any = true;
    } else if (c == L' ' && !quoted) {
      if (any || !cur.empty()) out.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
    }
  }
  if (any || !cur.empty()) out.push_back(cur);
  return out;
}

void Answer(const std::wstring& s) {
  std::wstring line = s;
  for (wchar_t& c : line) {
    if (c == L'\n') c = 0x1F;
    if (c == L'\r') c = L' ';
  }
  int n = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, utf8.data(), n, nullptr, nullptr);
  std::fputs(utf8.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::wstring TextOf(HWND h) {
  DWORD_PTR len = 0;
  if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &len)) return L"";
  std::vector<wchar_t> buf(len + 2);
  DWORD_PTR got = 0;
  SendMessageTimeoutW(h, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()),
                      SMTO_ABORTIFHUNG, 2000, &got);
  return std::wstring(buf.data(), got);
}

std::wstring Handle(const std::vector<std::wstring>& a) {
  const std::wstring& cmd = a[0];
  if (cmd == L"item" && a.size() >= 3) {
    return L"ok " + std::to_wstring(Num(GetDlgItem(ParseHwnd(a[1]), _wtoi(a[2].c_str()))));
  }
  if (cmd == L"settext" && a.size() >= 3) {
    DWORD_PTR r = 0;
    if (!SendMessageTimeoutW(ParseHwnd(a[1]), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(a[2].c_str()),
                             SMTO_ABORTIFHUNG, 2000, &r))
      return L"error settext";
    return L"ok " + std::to_wstring(r);
  }
  if (cmd == L"text" && a.size() >= 2) return L"ok " + TextOf(ParseHwnd(a[1]));
  if (cmd == L"combo" && a.size() >= 2) {
    HWND h = ParseHwnd(a[1]);
    DWORD_PTR count = 0;
    SendMessageTimeoutW(h, CB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 2000, &count);
    std::wstring out = L"ok " + std::to_wstring(static_cast<long long>(count));
    for (DWORD_PTR i = 0; i < count && i < 100; ++i) {
      wchar_t buf[512] = {};
      DWORD_PTR n = 0;
      SendMessageTimeoutW(h, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 2000, &n);
      out += L"\n";
      out += buf;
    }
    return out;
  }
  if (cmd == L"focus" && a.size() >= 2) {
    GUITHREADINFO gti{};
    gti.cbSize = sizeof(gti);
    DWORD tid = GetWindowThreadProcessId(ParseHwnd(a[1]), nullptr);
    if (!tid || !GetGUIThreadInfo(tid, &gti)) return L"error focus";
    return L"ok " + std::to_wstring(Num(gti.hwndFocus)) + L" " +
           std::to_wstring(gti.hwndFocus ? GetDlgCtrlID(gti.hwndFocus) : 0);
  }
  if (cmd == L"defid" && a.size() >= 2) {
    DWORD_PTR r = 0;
    SendMessageTimeoutW(ParseHwnd(a[1]), DM_GETDEFID, 0, 0, SMTO_ABORTIFHUNG, 2000, &r);
    return L"ok " + std::to_wstring(HIWORD(r) == DC_HASDEFID ? LOWORD(r) : 0);
  }
  if (cmd == L"info" && a.size() >= 2) {
    HWND h = ParseHwnd(a[1]);
    return L"ok " + std::to_wstring(static_cast<long long>(GetWindowLongPtrW(h, GWL_STYLE) & 0xFFFFFFFF)) + L" " +
           std::to_wstring(static_cast<long long>(GetWindowLongPtrW(h, GWL_EXSTYLE) & 0xFFFFFFFF)) + L" " +
           std::to_wstring(IsWindowEnabled(h) ? 1 : 0) + L" " + std::to_wstring(IsWindowVisible(h) ? 1 : 0) +
           L" " + std::to_wstring(Num(GetWindow(h, GW_OWNER)));
  }
  if (cmd == L"menu" && a.size() >= 2) {
    DWORD_PTR r = 0;
    SendMessageTimeoutW(ParseHwnd(a[1]), MN_GETHMENU, 0, 0, SMTO_ABORTIFHUNG, 2000, &r);
    HMENU menu = reinterpret_cast<HMENU>(r);
    int count = menu ? GetMenuItemCount(menu) : -1;
    std::wstring out = L"ok " + std::to_wstring(count);
    for (int i = 0; i < count; ++i) {
      wchar_t buf[256] = {};
      GetMenuStringW(menu, i, buf, 256, MF_BYPOSITION);
      out += L"\n" + std::to_wstring(static_cast<long long>(static_cast<int>(GetMenuItemID(menu, i)))) +
             L" " + buf;
    }
    return out;
  }
  if (cmd == L"region" && a.size() >= 2) {
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    int kind = GetWindowRgn(ParseHwnd(a[1]), rgn);
    RECT box{};
    GetRgnBox(rgn, &box);
    DeleteObject(rgn);
    return L"ok " + std::to_wstring(kind) + L" " + std::to_wstring(box.left) + L" " + std::to_wstring(box.top) +
           L" " + std::to_wstring(box.right) + L" " + std::to_wstring(box.bottom);
  }
  return L"error unknown command";
}

}  // namespace

int wmain() {
  char line[4096];
  while (std::fgets(line, sizeof(line), stdin)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
    std::vector<std::wstring> args = Split(w);
    if (args.empty()) {
      Answer(L"error empty");
      continue;
    }
    if (args[0] == L"quit") break;
    Answer(Handle(args));
  }
  return 0;
}
