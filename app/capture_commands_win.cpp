// The session headers come before <windows.h>: session/wire.h names its message types after
// the window messages, which <windows.h> defines as macros.
#include "session/wire.h"
#include "session/desk_conn.h"

#include "app/capture_commands_win.h"

#include <shellapi.h>

#include "app/ui_wait_win.h"
#include "capture/capture_dialogs.h"
#include "capture/capture_names.h"
#include "capture/dib_surface_win.h"
#include "capture/null_image_writer.h"
#include "capture/null_video_writer.h"
#include "capture/preview.h"
#include "capture/save_file_dialog_win.h"
#include "commands/command_ids.h"
#include "config/settings.h"
#include "display/display_buffer.h"
#include "display/draw.h"
#include "platform/files.h"

namespace kestrin {
namespace {

constexpr std::uint32_t kClipboardPreviewMs = 300;
constexpr std::uint32_t kFilePreviewMs = 200;

const wchar_t* W(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// The view's drawing surface, released when it goes.
class ViewDc {
 public:
  explicit ViewDc(HWND view) : view_(view), dc_(GetDC(view)) {}
  ~ViewDc() {
    if (dc_) ReleaseDC(view_, dc_);
  }
  ViewDc(const ViewDc&) = delete;
  ViewDc& operator=(const ViewDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND view_;
  HDC dc_;
};

// A memory surface with a capture bitmap selected into it. Deselect() hands the bitmap out of
// the surface (for the clipboard or the image module); whatever is still owned goes at the end.
class CaptureBitmap {
 public:
  CaptureBitmap(HDC compatibleWith, int width, int height)
      : dc_(CreateCompatibleDC(compatibleWith)), bitmap_(CreateCompatibleBitmap(compatibleWith, width, height)) {
    if (dc_ && bitmap_) old_ = SelectObject(dc_, bitmap_);
  }
  ~CaptureBitmap() {
    Deselect();
    if (bitmap_) DeleteObject(bitmap_);
    if (dc_) DeleteDC(dc_);
  }
  CaptureBitmap(const CaptureBitmap&) = delete;
  CaptureBitmap& operator=(const CaptureBitmap&) = delete;

  bool ok() const { return dc_ && bitmap_ && old_; }
  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  void Deselect() {
    if (dc_ && old_) SelectObject(dc_, old_);
    old_ = nullptr;
  }
  HBITMAP Release() {
    Deselect();
    HBITMAP b = bitmap_;
    bitmap_ = nullptr;
    return b;
  }
  void ReleaseSurface() {
    Deselect();
    if (dc_) DeleteDC(dc_);
    dc_ = nullptr;
  }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_ = nullptr;
};

class BusyFlag {
 public:
  explicit BusyFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~BusyFlag() { flag_ = false; }

 private:
  bool& flag_;
};

}  // namespace

// The Video Record command's view of the shell.
class CaptureCommands::CommandUi final : public capture::VideoCommandUi {
 public:
  explicit CommandUi(CaptureCommands& c) : c_(c) {}
  std::optional<std::u16string> AskVideoName() override {
    capture::Win32SaveFileDialog dialog(c_.s_.frame);
    capture::Win32CaptureFileSystem files;
    return capture::AskVideoFileName(dialog, files, c_.s_.settings.ImageFolder, c_.s_.settings.VideoType);
  }
  bool StartRecording(int typeCode, const std::u16string& name) override { return c_.StartRecording(typeCode, name); }
  void StopRecording() override { c_.StopRecording(); }
  bool IsRecording() const override { return c_.recording_.IsRunning(); }
  void ShowRecording(bool recording) override { c_.ShowRecording(recording); }
  bool AskPlay(const std::u16string& prompt) override {
    return MessageBoxW(c_.s_.frame, W(prompt), W(capture::kPlayPromptTitle), MB_YESNO) == IDYES;
  }
  void Play(const std::u16string& name) override {
    ShellExecuteW(c_.s_.frame, L"open", W(name), nullptr, nullptr, SW_SHOWNORMAL);
  }

 private:
  CaptureCommands& c_;
};

namespace {

capture::VideoModule& Chosen(capture::VideoModule* given, std::unique_ptr<capture::VideoModule>& none) {
  if (given) return *given;
  none = std::make_unique<capture::NullVideoModule>();
  return *none;
}

}  // namespace

CaptureCommands::CaptureCommands(Services services)
    : s_(std::move(services)), recording_(Chosen(s_.videos, noVideos_)) {
  if (!s_.images) {
    noImages_ = std::make_unique<capture::NullImageWriter>();
    s_.images = noImages_.get();
  }
}

CaptureCommands::~CaptureCommands() { StopRecording(); }

bool CaptureCommands::OnCommand(unsigned id) {
  switch (id) {
    case ID_SAVE_SCREEN_CLIPBOARD: OnSaveScreenToClipboard(); return true;
    case ID_SAVE_SCREEN_FILE: OnSaveScreenToFile(); return true;
    case ID_VIDEO_RECORD: OnVideoRecord(); return true;
    default: return false;
  }
}

void CaptureCommands::DrawPreview(HDC viewDc, DisplayBuffer& display) {
  capture::PreviewRect p = capture::PreviewRectangle(display.width(), display.height(), s_.settings.Zoom);
  capture::DibSurface surface(viewDc);
  Draw(display, surface, PixelRect{p.left, p.top, p.right, p.bottom}, PixelRect{0, 0, display.width(), display.height()},
       s_.settings.ScaleFilter);
}

void CaptureCommands::OnSaveScreenToClipboard() {
  if (busy_ || !s_.view.IsConnected()) return;
  BusyFlag busy(busy_);
  HWND view = s_.view.hwnd();
  ViewDc viewDc(view);
  if (!viewDc.get()) return;
  if (!OpenClipboard(view)) return;
  DisplayBuffer& display = s_.view.Session().display();
  {
    DisplayBuffer::ReadLock lock(display);
    if (!display.isOpen()) {
      CloseClipboard();
      return;
    }
    CaptureBitmap capture(viewDc.get(), display.width(), display.height());
    if (!capture.ok()) {
      CloseClipboard();
      return;
    }
    DrawPreview(viewDc.get(), display);
    capture::BlitScreen(display, capture.dc());
    EmptyClipboard();
    HBITMAP bitmap = capture.Release();
    if (!SetClipboardData(CF_BITMAP, bitmap)) DeleteObject(bitmap);  // the clipboard owns it otherwise
    capture.ReleaseSurface();
  }
  s_.wait.Wait(kClipboardPreviewMs);
  InvalidateRect(view, nullptr, FALSE);
  CloseClipboard();
}

void CaptureCommands::OnSaveScreenToFile() {
  if (busy_ || !s_.view.IsConnected()) return;
  BusyFlag busy(busy_);
  HWND view = s_.view.hwnd();
  ViewDc viewDc(view);
  if (!viewDc.get()) return;
  DisplayBuffer& display = s_.view.Session().display();
  std::unique_ptr<CaptureBitmap> capture;
  {
    DisplayBuffer::ReadLock lock(display);
    if (!display.isOpen()) return;
    capture = std::make_unique<CaptureBitmap>(viewDc.get(), display.width(), display.height());
    if (!capture->ok()) return;
    capture::BlitScreen(display, capture->dc());
    DrawPreview(viewDc.get(), display);
  }
  s_.wait.Wait(kFilePreviewMs);
  InvalidateRect(view, nullptr, FALSE);

  capture::Win32SaveFileDialog dialog(view);
  capture::Win32CaptureFileSystem files;
  std::optional<std::u16string> chosen =
      capture::AskImageFileName(dialog, files, s_.settings.ImageFolder, s_.settings.ImageType);
  if (!chosen) return;
  capture->Deselect();  // the module reads the bitmap, which must not be selected meanwhile
  if (!s_.images->Save(plat::ToCodePage(*chosen), capture::ImageTypeCode(*chosen), capture->bitmap())) {
    MessageBoxW(view, W(capture::kImageModuleMissingText), W(capture::kImageModuleMissingTitle), MB_OK);
  }
}

void CaptureCommands::OnVideoRecord() {
  if (busy_) return;
  BusyFlag busy(busy_);
  CommandUi ui(*this);
  capture::RunVideoRecordCommand(ui, rememberedName_);
}

bool CaptureCommands::StartRecording(int typeCode, const std::u16string& name) {
  StopRecording();
  DisplayBuffer& display = s_.view.Session().display();
  int width, height;
  {
    DisplayBuffer::ReadLock lock(display);
    width = display.width();
    height = display.height();
  }
  if (!recording_.Start(typeCode, plat::ToCodePage(name), width, height)) {
    MessageBoxW(s_.view.hwnd(), W(capture::kVideoModuleMissingText), W(capture::kVideoModuleMissingTitle), MB_OK);
    return false;
  }
  s_.view.SetRecorder(this);
  // A repaint gives the recording its first picture even when the screen stands still.
  InvalidateRect(s_.view.hwnd(), nullptr, FALSE);
  return true;
}

void CaptureCommands::StopRecording() {
  if (s_.view.Recorder() == this) s_.view.SetRecorder(nullptr);
  recording_.Stop();
}

void CaptureCommands::ShowRecording(bool recording) {
  if (HMENU menu = s_.menu ? s_.menu() : nullptr) {
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_STRING;
    item.dwTypeData = const_cast<wchar_t*>(W(recording ? capture::kVideoMenuStop : capture::kVideoMenuStart));
    SetMenuItemInfoW(menu, ID_VIDEO_RECORD, FALSE, &item);
  }
  if (s_.showVideoPressed) s_.showVideoPressed(recording);
}

void CaptureCommands::AddFrame(const DisplayBuffer& display) {
  // The module takes 5-6-5 pictures; a screen of another depth is not recorded.
  if (display.bitsPerPixel() != 16 || !display.isOpen()) return;
  recording_.Append(display.width(), display.height(), display.pixels());
}

}  // namespace kestrin
