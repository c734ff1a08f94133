#include "session/wire.h"
#include "session/desk_conn.h"

#include "app/capture_commands_win.h"

#include <shellapi.h>

#include "app/ui_wait_win.h"
#include "platform/win_handles.h"
#include "capture/capture_dialogs.h"
#include "capture/capture_names.h"
#include "capture/dib_surface_win.h"
#include "capture/image_save.h"
#include "capture/preview.h"
#include "capture/save_file_dialog_win.h"
#include "capture/screen_copy.h"
#include "commands/command_ids.h"
#include "config/settings.h"
#include "display/display_buffer.h"
#include "display/draw.h"
#include "platform/files.h"
#include "platform/wide_text.h"

namespace kestrin {
namespace {

constexpr std::uint32_t kClipboardPreviewMs = 300;
constexpr std::uint32_t kFilePreviewMs = 200;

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
    return MessageBoxW(c_.s_.frame, plat::Wide(prompt), plat::Wide(capture::kPlayPromptTitle), MB_YESNO) == IDYES;
  }
  void Play(const std::u16string& name) override {
    ShellExecuteW(c_.s_.frame, L"open", plat::Wide(name), nullptr, nullptr, SW_SHOWNORMAL);
  }

 private:
  CaptureCommands& c_;
};

CaptureCommands::CaptureCommands(Services services)
    : s_(std::move(services)),
      recording_(s_.videos),
      saver_(std::make_unique<capture::ImageSaver>(s_.failures)) {
  s_.view.SetTapObserver(this);
}

CaptureCommands::~CaptureCommands() {
  StopRecording();
  saver_.reset();  // a save still running ends first
  s_.view.SetTapObserver(nullptr);
}

bool CaptureCommands::OnCommand(unsigned id) {
  switch (id) {
    case ID_SAVE_SCREEN_CLIPBOARD: OnSaveScreenToClipboard(); return true;
    case ID_SAVE_SCREEN_FILE: OnSaveScreenToFile(); return true;
    case ID_VIDEO_RECORD: OnVideoRecord(); return true;
    default: return false;
  }
}

void CaptureCommands::DrawPreview(HDC viewDc, DisplayBuffer& display) {
  capture::PreviewRect p = capture::PreviewRectangle(display.width(), display.height(), s_.view.PixelZoom());
  capture::DibSurface surface(viewDc);
  Draw(display, surface, PixelRect{p.left, p.top, p.right, p.bottom}, PixelRect{0, 0, display.width(), display.height()},
       s_.settings.ScaleFilter);
}

void CaptureCommands::OnSaveScreenToClipboard() {
  if (busy_ || !s_.view.IsConnected()) return;
  BusyFlag busy(busy_);
  HWND view = s_.view.Window();
  win::WindowDc viewDc(view);
  if (!viewDc) return;
  if (!OpenClipboard(view)) return;
  // Beside the bitmap, the same picture as a PNG file for programs that take that; without the
  // image module the bitmap goes alone.
  std::unique_ptr<capture::ImageModule> images = s_.images.Load();
  DisplayBuffer& display = s_.view.Picture().Display();
  win::MemoryDc memory;
  win::Bitmap bitmap;
  {
    DisplayBuffer::ReadLock lock(display);
    if (display.IsOpen()) memory.reset(CreateCompatibleDC(viewDc.get()));
    if (memory) bitmap.reset(CreateCompatibleBitmap(viewDc.get(), display.width(), display.height()));
    if (!memory || !bitmap) {
      CloseClipboard();
      return;
    }
    win::SelectGuard select(memory.get(), bitmap.get());
    DrawPreview(viewDc.get(), display);
    capture::BlitScreen(display, memory.get());
  }
  // Encoded outside the lock, from the bitmap (which is in no surface again by now).
  win::GlobalMemory png(images ? static_cast<HGLOBAL>(images->EncodePng(bitmap.get())) : nullptr);
  EmptyClipboard();
  if (SetClipboardData(CF_BITMAP, bitmap.get())) bitmap.release();  // the clipboard owns it now
  if (png && SetClipboardData(RegisterClipboardFormatW(L"PNG"), png.get())) png.release();
  memory.reset();
  images.reset();
  s_.wait.Wait(kClipboardPreviewMs);
  InvalidateRect(view, nullptr, FALSE);
  CloseClipboard();
}

void CaptureCommands::OnSaveScreenToFile() {
  if (busy_ || !s_.view.IsConnected()) return;
  BusyFlag busy(busy_);
  HWND view = s_.view.Window();
  win::WindowDc viewDc(view);
  if (!viewDc) return;
  DisplayBuffer& display = s_.view.Picture().Display();
  // The picture of this moment: one copy of the pixels under the lock; the capture bitmap is
  // made from it, encoded and written on the saver's worker, so the view goes on painting.
  capture::ScreenCopy screen;
  {
    DisplayBuffer::ReadLock lock(display);
    if (!display.IsOpen()) return;
    screen = capture::CopyScreen(display);
    DrawPreview(viewDc.get(), display);
  }
  s_.wait.Wait(kFilePreviewMs);
  InvalidateRect(view, nullptr, FALSE);

  capture::Win32SaveFileDialog dialog(view);
  capture::Win32CaptureFileSystem files;
  std::optional<std::u16string> chosen =
      capture::AskImageFileName(dialog, files, s_.settings.ImageFolder, s_.settings.ImageType);
  if (!chosen) return;
  std::unique_ptr<capture::ImageModule> images = s_.images.Load();
  if (!images) {
    MessageBoxW(view, plat::Wide(capture::kImageModuleMissingText), plat::Wide(capture::kImageModuleMissingTitle), MB_OK);
    return;
  }
  saver_->Start(std::move(images), std::move(screen), *chosen, capture::ImageTypeCode(*chosen));
}

void CaptureCommands::OnVideoRecord() {
  if (busy_) return;
  BusyFlag busy(busy_);
  CommandUi ui(*this);
  capture::RunVideoRecordCommand(ui, rememberedName_);
}

namespace {

// The system's own words for an error code, without the line break it ends with.
std::u16string SystemMessage(std::uint32_t code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  win::LocalMemory owned(text);
  std::u16string out;
  if (n && text) out.assign(plat::Utf16(text), n);
  while (!out.empty() && (out.back() == u'\n' || out.back() == u'\r' || out.back() == u' ')) out.pop_back();
  if (out.empty()) out = u"system error " + plat::FromCodePage(std::to_string(code));
  return out;
}

}  // namespace

bool CaptureCommands::StartRecording(int typeCode, const std::u16string& name) {
  StopRecording();
  DisplayBuffer& display = s_.view.Picture().Display();
  int width, height;
  {
    DisplayBuffer::ReadLock lock(display);
    width = display.width();
    height = display.height();
  }
  capture::VideoStartResult r = recording_.Start(typeCode, name, width, height);
  if (!r.started) {
    if (r.CannotCreateFile()) {
      // The module is there and works: the name or the folder is the trouble.
      s_.failures.ReportFailure({u"Video recording could not start: " + name,
                                  u"The file cannot be created: " + SystemMessage(r.systemError),
                                  u"Choose a folder you can write to, or another name."});
    } else {
      MessageBoxW(s_.view.Window(), plat::Wide(capture::kVideoModuleMissingText), plat::Wide(capture::kVideoModuleMissingTitle), MB_OK);
    }
    return false;
  }
  startedAt_ = GetTickCount64();
  // The screen as it is now is the first picture; each accepted update follows.
  s_.view.SetRecorder(this);
  SetTimer(s_.frame, kRecordingTimerId, 1000, nullptr);
  ShowElapsed();
  return true;
}

void CaptureCommands::StopRecording() {
  if (!recording_.IsRunning()) return;
  if (s_.view.Recorder() == this) s_.view.SetRecorder(nullptr);
  KillTimer(s_.frame, kRecordingTimerId);
  const std::uint64_t elapsed = GetTickCount64() - startedAt_;
  capture::VideoEnd end = recording_.Stop();
  if (s_.showRecordingTime) s_.showRecordingTime(false, std::u16string());
  if (end.cutShort) {
    s_.failures.ReportFailure(
        {u"Video recording cut short: " + rememberedName_,
         end.systemError ? SystemMessage(end.systemError) : std::u16string(u"A write to the file failed."),
         u"The file keeps the first " + capture::RecordingClock(end.keptMs) + u" of " +
             capture::RecordingClock(elapsed) + u" and plays. Free some space on the disk, or record to another one."});
  }
}

bool CaptureCommands::OnTimer(UINT_PTR id) {
  if (id != kRecordingTimerId) return false;
  ShowElapsed();
  return true;
}

void CaptureCommands::ShowElapsed() {
  if (recording_.IsRunning() && s_.showRecordingTime)
    s_.showRecordingTime(true, capture::RecordingTitle(GetTickCount64() - startedAt_));
}

void CaptureCommands::PointerSent(int x, int y) {
  if (s_.settings.ShowTapsInVideo && recording_.IsRunning()) recording_.MarkPoint(x, y);
}

void CaptureCommands::ShowRecording(bool recording) {
  if (HMENU menu = s_.menu ? s_.menu() : nullptr) {
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_STRING;
    item.dwTypeData = const_cast<wchar_t*>(plat::Wide(recording ? capture::kVideoMenuStop : capture::kVideoMenuStart));
    SetMenuItemInfoW(menu, ID_VIDEO_RECORD, FALSE, &item);
  }
  if (s_.showVideoPressed) s_.showVideoPressed(recording);
}

void CaptureCommands::AddFrame(const DisplayBuffer& display) {
  // The module takes 5-6-5 pictures; a screen of another depth is not recorded.
  if (display.bitsPerPixel() != 16 || !display.IsOpen()) return;
  recording_.Append(display.width(), display.height(), display.pixels());
}

}  // namespace kestrin
