#include "app/tray_icon_win.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/balloon_layout.h"
#include "app/dpi_win.h"
#include "commands/command_ids.h"
#include "platform/wide_text.h"

namespace kestrin {

// The record sizes the shell understands, per layout version, for this architecture. The 32-bit
// layouts are 152, 936 and 952 bytes; pointers and handles make the 64-bit ones 168, 952 and 968.
#ifdef _WIN64
static_assert(NOTIFYICONDATAW_V1_SIZE == 168 && NOTIFYICONDATAW_V2_SIZE == 952 &&
              NOTIFYICONDATAW_V3_SIZE == 968);
#else
static_assert(NOTIFYICONDATAW_V1_SIZE == 152 && NOTIFYICONDATAW_V2_SIZE == 936 &&
              NOTIFYICONDATAW_V3_SIZE == 952);
#endif

namespace {

constexpr char16_t kNotConnected[] = u"Not Connected";

// shell32's version record (DLLVERSIONINFO): five DWORDs, 20 bytes.
struct ShellVersionInfo {
  DWORD cbSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformID;
};
static_assert(sizeof(ShellVersionInfo) == 20);
using DllGetVersionFn = HRESULT(CALLBACK*)(ShellVersionInfo*);

unsigned AskShellMajorVersion() {
  win::Module shell(LoadLibraryW(L"shell32.dll"));
  if (!shell) return 4;
  unsigned major = 4;
  if (auto fn = win::ProcAddress<DllGetVersionFn>(shell.get(), "DllGetVersion")) {
    ShellVersionInfo info{};
    info.cbSize = sizeof(info);
    if (SUCCEEDED(fn(&info))) major = info.dwMajorVersion;
  }
  return major;
}

// The icon's image nearest the size (the files hold 16 and 32), scaled to it.
HICON LoadSmallIcon(HINSTANCE instance, int id, int size) {
  HANDLE icon = LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0);
  if (!icon) icon = LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE);
  return static_cast<HICON>(icon);
}

void AppendItems(HMENU menu, const std::vector<TrayMenuItem>& items) {
  for (const TrayMenuItem& item : items) {
    if (item.IsSubMenu()) {
      win::Menu sub(CreatePopupMenu());
      if (!sub) continue;
      AppendItems(sub.get(), item.subMenu);
      if (AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub.get()), plat::Wide(item.text)))
        sub.release();  // the parent menu owns it now
    } else if (item.IsSeparator()) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      UINT flags = MF_STRING | (item.checked.value_or(false) ? MF_CHECKED : MF_UNCHECKED);
      AppendMenuW(menu, flags, item.id, plat::Wide(item.text));
      if (item.isDefault) SetMenuDefaultItem(menu, item.id, FALSE);
    }
  }
}

}  // namespace

TrayIcon::~TrayIcon() {
  Remove();
}

unsigned TrayIcon::ShellMajorVersion() {
  static const unsigned major = AskShellMajorVersion();
  return major;
}

DWORD TrayIcon::RecordSize(unsigned shellMajorVersion) {
  switch (NotifyRecordVersion(shellMajorVersion)) {
    case 1: return NOTIFYICONDATAW_V1_SIZE;
    case 2: return NOTIFYICONDATAW_V2_SIZE;
    default: return NOTIFYICONDATAW_V3_SIZE;
  }
}

// The small icon with a red dot in its lower right quarter. Built from 32-bit pixels with their
// own alpha: an icon whose colour bitmap has 32 bits takes its transparency from the alpha bytes,
// which GDI's drawing leaves at 0, so a dot drawn with GDI would show nothing there. Null when it
// cannot be made. size: the icon's side in pixels.
static HICON MakeRecordingIcon(HICON base, int size) {
  if (!base) return nullptr;
  const int cx = size, cy = size;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = cx;
  bi.bmiHeader.biHeight = -cy;  // top row first
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  win::WindowDc screen(nullptr);
  win::MemoryDc dc(CreateCompatibleDC(screen.get()));
  void* imageBits = nullptr;
  void* maskBits = nullptr;
  win::Bitmap color(CreateDIBSection(screen.get(), &bi, DIB_RGB_COLORS, &imageBits, nullptr, 0));
  win::Bitmap maskImage(CreateDIBSection(screen.get(), &bi, DIB_RGB_COLORS, &maskBits, nullptr, 0));
  if (!dc || !color || !maskImage || !imageBits || !maskBits) return nullptr;
  const std::size_t n = std::size_t(cx) * std::size_t(cy);
  auto* px = static_cast<std::uint32_t*>(imageBits);
  auto* maskPx = static_cast<std::uint32_t*>(maskBits);
  std::fill_n(px, n, 0u);
  {
    win::SelectGuard select(dc.get(), color.get());
    DrawIconEx(dc.get(), 0, 0, base, cx, cy, 0, nullptr, DI_IMAGE);
  }
  {
    win::SelectGuard select(dc.get(), maskImage.get());
    DrawIconEx(dc.get(), 0, 0, base, cx, cy, 0, nullptr, DI_MASK);
  }
  GdiFlush();
  // An icon without alpha bytes: opaque where its mask is black.
  if (std::none_of(px, px + n, [](std::uint32_t p) { return (p >> 24) != 0; }))
    for (std::size_t i = 0; i < n; ++i)
      if ((maskPx[i] & 0xFFFFFFu) == 0) px[i] |= 0xFF000000u;
  // The dot: red with a white rim, opaque.
  const int d = std::max(5, cx / 2);
  const double r = d / 2.0, mx = cx - r, my = cy - r;
  for (int y = cy - d; y < cy; ++y)
    for (int x = cx - d; x < cx; ++x) {
      const double dx = x + 0.5 - mx, dy = y + 0.5 - my, dist2 = dx * dx + dy * dy;
      if (dist2 > r * r) continue;
      px[std::size_t(y) * cx + x] = dist2 > (r - 1) * (r - 1) ? 0xFFFFFFFFu : 0xFFE60000u;  // rgb(230, 0, 0)
    }
  // The monochrome mask to match: set (transparent) where the alpha is 0.
  const int stride = (cx + 15) / 16 * 2;
  std::vector<std::uint8_t> bits(std::size_t(stride) * cy, 0);
  for (int y = 0; y < cy; ++y)
    for (int x = 0; x < cx; ++x)
      if ((px[std::size_t(y) * cx + x] >> 24) == 0) bits[std::size_t(y) * stride + x / 8] |= std::uint8_t(0x80 >> (x % 8));
  win::Bitmap mask(CreateBitmap(cx, cy, 1, 1, bits.data()));
  if (!mask) return nullptr;
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask.get();
  info.hbmColor = color.get();
  return CreateIconIndirect(&info);  // copies the bitmaps
}

bool TrayIcon::LoadIcons(HINSTANCE instance, UINT dpi) {
  const int size = dpi::Metric(SM_CXSMICON, dpi);
  iconSize_ = size > 0 ? size : dpi::Scale(16, dpi);
  if (!idle_) idle_.reset(LoadSmallIcon(instance, IDI_TRAY_IDLE, iconSize_));
  if (!connected_) connected_.reset(LoadSmallIcon(instance, IDI_TRAY_CONNECTED, iconSize_));
  return idle_ && connected_;
}

NOTIFYICONDATAW TrayIcon::Record(UINT flags) const {
  NOTIFYICONDATAW nid{};
  nid.cbSize = RecordSize(ShellMajorVersion());
  nid.hWnd = owner_;
  nid.uID = id_;
  nid.uFlags = flags;
  nid.uCallbackMessage = callback_;
  const bool recording = !recordingTip_.empty();
  nid.hIcon = recording && marked_ ? marked_.get() : icon_;
  // The tips are already cut to what this shell shows, which always fits the field.
  const std::u16string& tip = recording ? recordingTip_ : tip_;
  std::size_t n = std::min(tip.size(), std::size(nid.szTip) - 1);
  std::copy_n(tip.data(), n, plat::Utf16(nid.szTip));
  nid.szTip[n] = L'\0';
  return nid;
}

bool TrayIcon::Create(HWND owner, UINT id, const std::u16string& tip, HICON icon,
                      UINT callbackMessage) {
  Remove();
  owner_ = owner;
  id_ = id;
  callback_ = callbackMessage;
  icon_ = icon;
  tip_ = TrayTipText(tip, ShellMajorVersion());
  NOTIFYICONDATAW nid = Record(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  added_ = Shell_NotifyIconW(NIM_ADD, &nid) != FALSE;
  return added_;
}

bool TrayIcon::CreateIdle(HWND owner) {
  return Create(owner, TRAY_ICON_ID, kNotConnected, idle_.get(), WM_TRAY_NOTIFY);
}

bool TrayIcon::SetIcon(HICON icon) {
  if (!added_) return false;
  icon_ = icon;
  if (!recordingTip_.empty() && markedFrom_ != icon_) {
    marked_.reset(MakeRecordingIcon(icon_, iconSize_));
    markedFrom_ = icon_;
  }
  NOTIFYICONDATAW nid = Record(NIF_ICON);
  return Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
}

bool TrayIcon::SetTip(const std::u16string& tip) {
  if (!added_) return false;
  tip_ = TrayTipText(tip, ShellMajorVersion());
  NOTIFYICONDATAW nid = Record(NIF_TIP);
  return Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
}

void TrayIcon::ShowRecording(const std::u16string& text) {
  recordingTip_ = text.empty() ? std::u16string() : TrayTipText(text, ShellMajorVersion());
  if (!recordingTip_.empty() && markedFrom_ != icon_) {
    marked_.reset(MakeRecordingIcon(icon_, iconSize_));
    markedFrom_ = icon_;
  }
  if (!added_) return;
  NOTIFYICONDATAW nid = Record(NIF_ICON | NIF_TIP);
  Shell_NotifyIconW(NIM_MODIFY, &nid);
}

void TrayIcon::ShowIdle() {
  SetIcon(idle_.get());
  SetTip(kNotConnected);
}

void TrayIcon::Remove() {
  if (!added_) return;
  if (owner_) KillTimer(owner_, TRAY_CLICK_TIMER);
  NOTIFYICONDATAW nid = Record(0);
  Shell_NotifyIconW(NIM_DELETE, &nid);
  added_ = false;
}

void TrayIcon::OnTaskbarCreated() {
  // The new taskbar knows nothing of the icon; add it again as it was.
  if (!added_ || !owner_) return;
  NOTIFYICONDATAW nid = Record(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  Shell_NotifyIconW(NIM_ADD, &nid);
}

UINT TrayIcon::TaskbarCreatedMessage() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

void TrayIcon::SetMenuSource(std::function<bool()> connected, TrayCheckSource checks) {
  connected_fn_ = std::move(connected);
  checks_ = std::move(checks);
}

void TrayIcon::OnNotify(WPARAM wParam, LPARAM lParam) {
  if (!IsOwnId(wParam)) return;
  const UINT mouse = LOWORD(lParam);
  switch (click_.OnMouse(mouse)) {
    case TrayClick::Action::StartTimer:
      GetCursorPos(&lastClick_);
      SetTimer(owner_, TRAY_CLICK_TIMER, kTrayClickTimerMs, nullptr);
      break;
    case TrayClick::Action::ShowMenu:
      GetCursorPos(&lastClick_);
      OpenMenu(WM_RBUTTONUP);
      break;
    case TrayClick::Action::RunDefault:
      GetCursorPos(&lastClick_);
      OpenMenu(WM_LBUTTONDBLCLK);
      break;
    case TrayClick::Action::None:
      break;
  }
}

bool TrayIcon::OnTimer(UINT_PTR timerId) {
  if (timerId != TRAY_CLICK_TIMER) return false;
  KillTimer(owner_, TRAY_CLICK_TIMER);
  if (click_.OnTimer() == TrayClick::Action::ShowMenu) OpenMenu(WM_RBUTTONUP);
  return true;
}

void TrayIcon::OpenMenu(UINT mouseMessage) {
  const bool connected = connected_fn_ ? connected_fn_() : false;
  std::vector<TrayMenuItem> items = BuildTrayMenu(connected, checks_);
  win::Menu menu = CreateTrayPopupMenu(items);
  if (!menu) return;
  TrackMenu(menu.get(), DefaultCommand(items), mouseMessage);
}

void TrayIcon::TrackMenu(HMENU menu, unsigned defaultCommand, UINT mouseMessage) {
  if (!menu || !owner_) return;
  if (mouseMessage == WM_RBUTTONUP) {
    // The owner must be the foreground window, or the menu does not close when the user clicks
    // elsewhere; the empty message afterwards lets the shell's menu loop finish cleanly.
    SetForegroundWindow(owner_);
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, lastClick_.x, lastClick_.y, 0, owner_,
                   nullptr);
    PostMessageW(owner_, WM_NULL, 0, 0);
  } else if (mouseMessage == WM_LBUTTONDBLCLK) {
    SetForegroundWindow(owner_);
    if (defaultCommand != 0) SendMessageW(owner_, WM_COMMAND, MAKEWPARAM(defaultCommand, 0), 0);
  }
}

win::Menu CreateTrayPopupMenu(const std::vector<TrayMenuItem>& items) {
  win::Menu menu(CreatePopupMenu());
  if (menu) AppendItems(menu.get(), items);
  return menu;
}

POINT FindNotifyAreaAnchor(int screenWidth, int screenHeight) {
  std::optional<balloon::Rect> area;
  if (HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr)) {
    for (HWND child = GetWindow(tray, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      wchar_t name[64];
      if (GetClassNameW(child, name, 64) && lstrcmpiW(name, L"TrayNotifyWnd") == 0) {
        RECT r;
        if (GetWindowRect(child, &r)) area = balloon::Rect{r.left, r.top, r.right, r.bottom};
        break;
      }
    }
  }
  balloon::Point p = balloon::BalloonAnchor(area, screenWidth, screenHeight);
  return POINT{p.x, p.y};
}

}  // namespace kestrin
