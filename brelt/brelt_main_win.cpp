// brelt.exe ADDRESS: the handset's file browser. Kestrin starts it from its own folder with the
// handset's IPv4 address; by hand it may be given "ADDRESS:PORT", and without an address it asks.
#include <windows.h>

#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>

#include <memory>

#include "brelt/brelt_args.h"
#include "brelt/brelt_login.h"
#include "brelt/browser_window_win.h"
#include "brelt/ftp_road.h"
#include "brelt/rapi_files_win.h"
#include "app/failure_notice_win.h"
#include "brelt/rapi_road.h"
#include "platform/files.h"
#include "platform/net.h"
#include "platform/win_handles.h"
#include "platform/wide_text.h"

using namespace kestrin;

namespace {

CivilTime LocalNow() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

// A small window that asks for the handset's address; empty when the user cancels.
class AskWindow {
 public:
  explicit AskWindow(FailureSink& failures) { boundary_.SetSink(failures); }
  HWND edit = nullptr;
  std::u16string answer;
  bool done = false;

 private:
  friend struct win::WindowAccess;
  void BindWindow(HWND h) { hwnd_ = h; }
  win::WindowBoundary& Boundary() { return boundary_; }
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);
  win::WindowBoundary boundary_{u"the address window"};
  HWND hwnd_ = nullptr;
};

LRESULT AskWindow::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        wchar_t buf[128];
        GetWindowTextW(edit, buf, 128);
        answer = plat::Utf16(buf);
        done = true;
        return 0;
      }
      if (LOWORD(wp) == IDCANCEL) {
        done = true;
        return 0;
      }
      break;
    case WM_CLOSE:
      done = true;
      return 0;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

std::u16string AskAddress(const std::u16string& hint, FailureSink& failures) {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &win::WindowThunk<AskWindow>;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"BreltAddress";
  RegisterClassExW(&wc);
  AskWindow st(failures);
  HWND w = CreateWindowExW(WS_EX_DLGMODALFRAME, L"BreltAddress", L"Brelt", WS_POPUP | WS_CAPTION | WS_SYSMENU,
                           CW_USEDEFAULT, CW_USEDEFAULT, 340, 150, nullptr, nullptr, inst, &st);
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  std::u16string label = hint.empty() ? u"The handset's address (for example 192.168.0.20):" : hint;
  HWND l = CreateWindowExW(0, L"STATIC", plat::Wide(label), WS_CHILD | WS_VISIBLE, 12, 10, 310, 32, w, nullptr, inst, nullptr);
  st.edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 12, 44,
                            310, 22, w, nullptr, inst, nullptr);
  HWND ok = CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 152, 78, 80, 24,
                            w, HMENU(IDOK), inst, nullptr);
  HWND cancel = CreateWindowExW(0, L"BUTTON", L"Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 242, 78, 80, 24, w,
                                HMENU(IDCANCEL), inst, nullptr);
  for (HWND c : {l, st.edit, ok, cancel}) SendMessageW(c, WM_SETFONT, WPARAM(font), TRUE);
  ShowWindow(w, SW_SHOW);
  SetFocus(st.edit);
  MSG msg;
  while (!st.done && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
      SendMessageW(w, WM_COMMAND, IDOK, 0);
      continue;
    }
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
      SendMessageW(w, WM_COMMAND, IDCANCEL, 0);
      continue;
    }
    if (!IsDialogMessageW(w, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  DestroyWindow(w);
  return st.answer;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  win::OleStartup ole;
  INITCOMMONCONTROLSEX icc{};
  icc.dwSize = sizeof icc;
  icc.dwICC = ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&icc);
  net::SocketLibrary sockets;
  sockets.Start();
  FailureNotice notice(instance);  // failures of every window, the address window's too

  std::u16string text;
  {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    win::LocalMemory owned(argv);
    if (argv && argc > 1) text = plat::Utf16(argv[1]);
  }
  std::optional<BreltTarget> target;
  std::u16string hint;
  for (;;) {
    if (text.empty()) text = AskAddress(hint, notice);
    if (text.empty()) return 0;
    target = ParseBreltAddress(text);
    if (target) break;
    hint = u"\"" + text + u"\" is not an IPv4 address. The handset's address:";
    text.clear();
  }

  std::u16string folder = plat::ProgramFolder();
  PlatformDataProtector protector;
  BreltLogin login = ReadBreltLogin(folder, protector);
  std::string ip = net::FormatIp(target->ip);
  std::u16string address(ip.begin(), ip.end());

  std::unique_ptr<CRapiFiles> rapi;
  std::unique_ptr<Road> road;
  if (target->remoteApi) {
    rapi = std::make_unique<CRapiFiles>();
    road = std::make_unique<RapiRoad>(*rapi);
  } else {
    auto ftp = std::make_unique<FtpRoad>(address, target->port, login.user, login.password);
    ftp->now = LocalNow;
    road = std::move(ftp);
  }

  int code = 0;
  {
    CBrowserWindow window(*road, target->remoteApi ? address + u" (ActiveSync)" : address, notice);
    if (!window.Create(show)) return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (window.PreTranslate(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    code = int(msg.wParam);
  }
  return code;
}
