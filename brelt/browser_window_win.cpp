#include "brelt/browser_window_win.h"

#include "brelt/com_object_win.h"

#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>
#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>
#include <cwchar>

#include "brelt/drag_source_win.h"
#include "platform/files.h"
#include "platform/output_file.h"
#include "platform/wide_text.h"

namespace kestrin {
namespace {

constexpr UINT WM_JOB_DONE = WM_APP + 1;
constexpr UINT_PTR kProgressTimer = 1;
constexpr int kBarHeight = 30;

std::u16string WithSeparators(std::uint64_t n) {
  std::u16string digits;
  std::string s = std::to_string(n);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i > 0 && (s.size() - i) % 3 == 0) digits += u',';
    digits += char16_t(s[i]);
  }
  return digits;
}

std::u16string SizeText(std::uint64_t n) {
  const char16_t* units[] = {u" KB", u" MB", u" GB", u" TB"};
  if (n < 1024) return WithSeparators(n) + u" bytes";
  double v = double(n) / 1024;
  int u = 0;
  while (v >= 1024 && u < 3) {
    v /= 1024;
    ++u;
  }
  wchar_t buf[32];
  swprintf(buf, 32, v < 10 ? L"%.1f" : L"%.0f", v);
  return plat::Utf16String(buf) + units[u];
}

std::u16string TimeText(const RemoteEntry& e) {
  if (!e.modified.Known()) return {};
  SYSTEMTIME t{};
  t.wYear = WORD(e.modified.year);
  t.wMonth = WORD(e.modified.month);
  t.wDay = WORD(e.modified.day);
  t.wHour = WORD(e.modified.hour);
  t.wMinute = WORD(e.modified.minute);
  t.wSecond = WORD(e.modified.second);
  SYSTEMTIME local = t;
  if (e.utc && !SystemTimeToTzSpecificLocalTime(nullptr, &t, &local)) local = t;
  wchar_t buf[40];
  swprintf(buf, 40, L"%04u-%02u-%02u %02u:%02u", local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute);
  return plat::Utf16String(buf);
}

std::u16string Lower(std::u16string s) {
  for (auto& c : s) c = char16_t(towlower(wchar_t(c)));
  return s;
}

}  // namespace

// Files dropped on the list from Explorer or the desktop: copied into the folder shown.
class DropTarget final : public ComObject<IDropTarget, IID_IDropTarget> {
 public:
  explicit DropTarget(CBrowserWindow& w) : w_(w) {}
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    accept_ = data && data->QueryGetData(&f) == S_OK;
    *effect = accept_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    *effect = accept_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_NONE;
    FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    if (!data || data->GetData(&f, &m) != S_OK) return S_OK;
    std::vector<std::u16string> files;
    if (auto drop = static_cast<HDROP>(GlobalLock(m.hGlobal))) {
      UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < n; ++i) {
        UINT len = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(len + 1, L'\0');
        DragQueryFileW(drop, i, path.data(), len + 1);
        path.resize(len);
        files.push_back(plat::Utf16String(path.c_str()));
      }
      GlobalUnlock(m.hGlobal);
    }
    ReleaseStgMedium(&m);
    if (!files.empty()) {
      *effect = DROPEFFECT_COPY;
      w_.Push(std::move(files));
    }
    return S_OK;
  }

 private:
  CBrowserWindow& w_;
  bool accept_ = false;
};

CBrowserWindow::CBrowserWindow(Road& road, std::u16string title, FailureSink& failures)
    : road_(road), failures_(failures), title_(std::move(title)) {
  boundary_.SetSink(failures);
  copy_.road = &road;
}

CBrowserWindow::~CBrowserWindow() {
  road_.Cancel();
  worker_.Join();
}

bool CBrowserWindow::Create(int show) {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &win::WindowThunk<CBrowserWindow>;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.hIcon = LoadIconW(inst, MAKEINTRESOURCEW(1));
  wc.lpszClassName = kBreltWindowClass;
  RegisterClassExW(&wc);
  wc.lpszClassName = kBreltProgressClass;
  wc.lpfnWndProc = &win::WindowThunk<ProgressWindow>;
  wc.hIcon = nullptr;
  RegisterClassExW(&wc);
  std::u16string caption = title_ + u" - Brelt";
  hwnd_ = CreateWindowExW(0, kBreltWindowClass, plat::Wide(caption), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 760,
                          520, nullptr, nullptr, inst, this);
  if (!hwnd_) return false;
  ShowWindow(hwnd_, show);
  Navigate(u"/", false);
  return true;
}

LRESULT CBrowserWindow::HandleProgressMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wp) != IDC_BRELT_PROGRESS_CANCEL) break;
      [[fallthrough]];
    case WM_CLOSE:
      // Cancel: the copy stops at its next piece; the window goes when the job has ended.
      copy_.stop = true;
      road_.Cancel();
      return 0;
    case WM_TIMER: UpdateProgress(); return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

LRESULT CBrowserWindow::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: OnCreate(); return 0;
    case WM_SIZE: OnSize(); return 0;
    case WM_COMMAND: OnCommand(LOWORD(wp)); return 0;
    case WM_NOTIFY: return OnNotify(reinterpret_cast<NMHDR*>(lp));
    case WM_JOB_DONE: OnJobDone(lp); return 0;
    case WM_CLOSE: OnClose(); return 0;
    case WM_DESTROY:
      if (drop_) {
        RevokeDragDrop(list_);
        drop_->Release();
        drop_ = nullptr;
      }
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

void CBrowserWindow::OnCreate() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  NONCLIENTMETRICSW m{};
  m.cbSize = sizeof m;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0);
  font_.reset(CreateFontIndirectW(&m.lfMessageFont));
  struct { int id; const wchar_t* text; } kButtons[] = {
      {IDC_BRELT_BACK, L"Back"},      {IDC_BRELT_UP, L"Up"},         {IDC_BRELT_REFRESH, L"Refresh"},
      {IDC_BRELT_COPYTO, L"Copy to..."}, {IDC_BRELT_NEWFOLDER, L"New Folder"}, {IDC_BRELT_DELETE, L"Delete"},
      {IDC_BRELT_CANCEL, L"Cancel"}};
  for (int i = 0; i < 7; ++i) {
    buttons_[i] = CreateWindowExW(0, L"BUTTON", kButtons[i].text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 10, 10,
                                  hwnd_, reinterpret_cast<HMENU>(INT_PTR(kButtons[i].id)), inst, nullptr);
    SendMessageW(buttons_[i], WM_SETFONT, WPARAM(font_.get()), TRUE);
  }
  path_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"/", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 10, 10, hwnd_,
                          reinterpret_cast<HMENU>(INT_PTR(IDC_BRELT_PATH)), inst, nullptr);
  SendMessageW(path_, WM_SETFONT, WPARAM(font_.get()), TRUE);
  list_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_EDITLABELS |
                              LVS_SHOWSELALWAYS,
                          0, 0, 10, 10, hwnd_, reinterpret_cast<HMENU>(INT_PTR(IDC_BRELT_LIST)), inst, nullptr);
  ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  struct { const wchar_t* name; int width; int fmt; } kColumns[] = {
      {L"Name", 300, LVCFMT_LEFT}, {L"Size", 100, LVCFMT_RIGHT}, {L"Type", 140, LVCFMT_LEFT}, {L"Modified", 130, LVCFMT_LEFT}};
  for (int i = 0; i < 4; ++i) {
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    c.pszText = const_cast<wchar_t*>(kColumns[i].name);
    c.cx = kColumns[i].width;
    c.fmt = kColumns[i].fmt;
    ListView_InsertColumn(list_, i, &c);
  }
  SHFILEINFOW sfi{};
  auto images = reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoW(L"x.txt", FILE_ATTRIBUTE_NORMAL, &sfi, sizeof sfi, SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
  if (images) ListView_SetImageList(list_, images, LVSIL_SMALL);  // the shell's list: shared, never destroyed
  status_ = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, hwnd_,
                            reinterpret_cast<HMENU>(INT_PTR(IDC_BRELT_STATUS)), inst, nullptr);
  drop_ = new DropTarget(*this);
  if (RegisterDragDrop(list_, drop_) != S_OK) {
    drop_->Release();
    drop_ = nullptr;
  }
  EnableWindow(buttons_[6], FALSE);
}

void CBrowserWindow::OnSize() {
  RECT r;
  GetClientRect(hwnd_, &r);
  SendMessageW(status_, WM_SIZE, 0, 0);
  RECT s;
  GetWindowRect(status_, &s);
  int statusH = s.bottom - s.top;
  int x = 4;
  const int widths[] = {60, 50, 70, 80, 90, 65, 65};
  for (int i = 0; i < 7; ++i) {
    MoveWindow(buttons_[i], x, 3, widths[i], kBarHeight - 6, TRUE);
    x += widths[i] + 3;
  }
  MoveWindow(path_, x + 4, 4, std::max<int>(50, r.right - x - 8), kBarHeight - 8, TRUE);
  MoveWindow(list_, 0, kBarHeight, r.right, std::max<int>(0, r.bottom - kBarHeight - statusH), TRUE);
}

bool CBrowserWindow::PreTranslate(MSG* msg) {
  if (msg->message != WM_KEYDOWN || (!IsChild(hwnd_, msg->hwnd) && msg->hwnd != hwnd_)) return false;
  bool inPath = msg->hwnd == path_;
  bool editing = ListView_GetEditControl(list_) != nullptr;
  switch (msg->wParam) {
    case VK_ESCAPE:
      if (editing) return false;
      OnCommand(IDC_BRELT_CANCEL);
      return true;
    case VK_RETURN:
      if (inPath) {
        wchar_t buf[1024];
        GetWindowTextW(path_, buf, 1024);
        std::u16string p = plat::Utf16String(buf);
        for (auto& c : p)
          if (c == u'\\') c = u'/';
        if (p.empty() || p[0] != u'/') p = u"/" + p;
        Navigate(p, true);
        return true;
      }
      return false;
    case VK_F5: OnCommand(IDC_BRELT_REFRESH); return true;
    case VK_BACK:
      if (inPath || editing) return false;
      OnCommand(IDC_BRELT_BACK);
      return true;
    case VK_DELETE:
      if (inPath || editing) return false;
      OnCommand(IDC_BRELT_DELETE);
      return true;
    case VK_F2:
      if (msg->hwnd == list_ && !busy_) {
        int i = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
        if (i >= 0) ListView_EditLabel(list_, i);
        return true;
      }
      return false;
    case 'A':
      if (msg->hwnd == list_ && (GetKeyState(VK_CONTROL) & 0x8000)) {
        ListView_SetItemState(list_, -1, LVIS_SELECTED, LVIS_SELECTED);
        return true;
      }
      return false;
  }
  return false;
}

bool CBrowserWindow::Run(std::u16string what, std::function<void()> work, std::function<void()> done) {
  if (busy_) {
    MessageBeep(MB_OK);
    return false;
  }
  worker_.Join();
  busy_ = true;
  busyText_ = what;
  note_.clear();
  EnableWindow(buttons_[6], TRUE);
  UpdateStatus();
  HWND target = hwnd_;
  auto finish = new std::function<void()>(std::move(done));
  bool started = worker_.Start([work = std::move(work), target, finish] {
    work();
    PostMessageW(target, WM_JOB_DONE, 0, reinterpret_cast<LPARAM>(finish));
  });
  if (!started) {
    delete finish;
    busy_ = false;
    Fail(what, u"No worker thread could be started.");
  }
  return started;
}

void CBrowserWindow::OnJobDone(LPARAM lp) {
  std::unique_ptr<std::function<void()>> done(reinterpret_cast<std::function<void()>*>(lp));
  worker_.Join();
  busy_ = false;
  busyText_.clear();
  EnableWindow(buttons_[6], FALSE);
  if (*done) (*done)();
  UpdateStatus();
}

void CBrowserWindow::OnClose() {
  road_.Cancel();
  copy_.stop = true;
  DestroyWindow(hwnd_);
}

void CBrowserWindow::Fail(const std::u16string& what, const std::u16string& why) {
  failures_.ReportFailure({what, why, {}});
}

void CBrowserWindow::Navigate(std::u16string folder, bool remember) {
  auto list = std::make_shared<std::vector<RemoteEntry>>();
  auto ok = std::make_shared<bool>(false);
  auto freeBytes = std::make_shared<std::uint64_t>(0);
  auto haveFree = std::make_shared<bool>(false);
  std::u16string from = folder_;
  Run(u"Listing " + folder + u"... (Esc cancels)",
      [this, folder, list, ok, freeBytes, haveFree] {
        *ok = road_.List(folder, list.get());
        if (*ok) *haveFree = road_.FreeSpace(folder, freeBytes.get());
      },
      [this, folder, from, remember, list, ok, freeBytes, haveFree] {
        if (!*ok) {
          std::u16string why = road_.Error();
          if (why == u"Cancelled.") {
            note_ = u"Cancelled.";
          } else {
            Fail(u"The folder " + folder + u" could not be listed.", why);
          }
          busyText_.clear();
          return;
        }
        if (remember && from != folder) history_.push_back(from);
        folder_ = folder;
        SetWindowTextW(path_, plat::Wide(folder_));
        freeText_ = *haveFree ? SizeText(*freeBytes) + u" free" : std::u16string();
        Show(std::move(*list));
      });
}

CBrowserWindow::Shown CBrowserWindow::Describe(const RemoteEntry& e) {
  std::u16string key;
  if (e.folder) {
    key = u"/";
  } else {
    std::size_t dot = e.name.find_last_of(u'.');
    key = dot == std::u16string::npos ? std::u16string(u".") : Lower(e.name.substr(dot));
  }
  for (const auto& [k, v] : typeCache_)
    if (k == key) return v;
  SHFILEINFOW sfi{};
  std::u16string probe = e.folder ? std::u16string(u"folder") : u"file" + (key == u"." ? std::u16string() : key);
  SHGetFileInfoW(plat::Wide(probe), e.folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL, &sfi, sizeof sfi,
                 SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_TYPENAME);
  Shown s{plat::Utf16String(sfi.szTypeName), sfi.iIcon};
  if (s.type.empty()) s.type = e.folder ? u"File folder" : (key == u"." ? u"File" : key.substr(1) + u" File");
  typeCache_.emplace_back(key, s);
  return s;
}

void CBrowserWindow::Show(std::vector<RemoteEntry> list) {
  entries_ = std::move(list);
  SortAndFill();
}

void CBrowserWindow::SortAndFill() {
  int col = sortColumn_;
  bool up = sortUp_;
  std::vector<Shown> types;
  auto less = [&](const RemoteEntry& a, const RemoteEntry& b) {
    if (a.folder != b.folder) return a.folder;  // folders first, whichever the order
    int c = 0;
    switch (col) {
      case 1: c = a.size < b.size ? -1 : a.size > b.size ? 1 : 0; break;
      case 3: c = a.modified < b.modified ? -1 : b.modified < a.modified ? 1 : 0; break;
      default: break;
    }
    if (c == 0 && col == 2) {
      std::u16string ta = Describe(a).type, tb = Describe(b).type;
      c = _wcsicmp(plat::Wide(ta), plat::Wide(tb));
    }
    if (c == 0) c = _wcsicmp(plat::Wide(a.name), plat::Wide(b.name));
    return up ? c < 0 : c > 0;
  };
  std::stable_sort(entries_.begin(), entries_.end(), less);
  shown_.clear();
  shown_.reserve(entries_.size());
  for (const auto& e : entries_) shown_.push_back(Describe(e));
  ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_SetItemCountEx(list_, int(entries_.size()), 0);
  InvalidateRect(list_, nullptr, TRUE);
  UpdateStatus();
}

void CBrowserWindow::UpdateStatus() {
  std::u16string text;
  if (busy_) {
    text = busyText_;
  } else if (!note_.empty()) {
    text = note_;
  } else {
    text = WithSeparators(entries_.size()) + (entries_.size() == 1 ? u" item" : u" items");
    if (!freeText_.empty()) text += u", " + freeText_;
  }
  SetWindowTextW(status_, plat::Wide(text));
}

std::vector<RemoteEntry> CBrowserWindow::Selection() const {
  std::vector<RemoteEntry> out;
  for (int i = ListView_GetNextItem(list_, -1, LVNI_SELECTED); i >= 0; i = ListView_GetNextItem(list_, i, LVNI_SELECTED))
    if (std::size_t(i) < entries_.size()) out.push_back(entries_[std::size_t(i)]);
  return out;
}

void CBrowserWindow::OnCommand(int id) {
  switch (id) {
    case IDC_BRELT_BACK:
      if (!history_.empty() && !busy_) {
        std::u16string back = history_.back();
        history_.pop_back();
        Navigate(back, false);
      }
      break;
    case IDC_BRELT_UP:
      if (folder_ != u"/") Navigate(ParentRemote(folder_), true);
      break;
    case IDC_BRELT_REFRESH: Refresh(); break;
    case IDC_BRELT_COPYTO: CopyTo(); break;
    case IDC_BRELT_NEWFOLDER: NewFolder(); break;
    case IDC_BRELT_DELETE: DeleteSelection(); break;
    case IDC_BRELT_SELECTALL: ListView_SetItemState(list_, -1, LVIS_SELECTED, LVIS_SELECTED); break;
    case IDC_BRELT_CANCEL:
      if (busy_) {
        copy_.stop = true;
        road_.Cancel();
      }
      break;
  }
}

LRESULT CBrowserWindow::OnNotify(NMHDR* n) {
  if (n->hwndFrom != list_) return 0;
  switch (n->code) {
    case LVN_GETDISPINFOW: {
      auto* d = reinterpret_cast<NMLVDISPINFOW*>(n);
      std::size_t i = std::size_t(d->item.iItem);
      if (i >= entries_.size()) return 0;
      const RemoteEntry& e = entries_[i];
      if (d->item.mask & LVIF_IMAGE) d->item.iImage = shown_[i].icon;
      if (d->item.mask & LVIF_TEXT) {
        std::u16string t;
        switch (d->item.iSubItem) {
          case 0: t = e.name; break;
          case 1: t = e.folder ? std::u16string() : SizeText(e.size); break;
          case 2: t = shown_[i].type; break;
          case 3: t = TimeText(e); break;
        }
        lstrcpynW(d->item.pszText, plat::Wide(t), d->item.cchTextMax);
      }
      return 0;
    }
    case LVN_COLUMNCLICK: {
      int col = reinterpret_cast<NMLISTVIEW*>(n)->iSubItem;
      sortUp_ = col == sortColumn_ ? !sortUp_ : true;
      sortColumn_ = col;
      SortAndFill();
      return 0;
    }
    case LVN_ITEMACTIVATE: Open(reinterpret_cast<NMITEMACTIVATE*>(n)->iItem); return 0;
    case LVN_BEGINDRAG: DragOut(); return 0;
    case LVN_BEGINLABELEDITW: return busy_ ? TRUE : FALSE;
    case LVN_ENDLABELEDITW: {
      auto* d = reinterpret_cast<NMLVDISPINFOW*>(n);
      if (d->item.pszText && d->item.iItem >= 0) Rename(d->item.iItem, plat::Utf16String(d->item.pszText));
      return FALSE;  // the list shows the new name once the handset has it
    }
  }
  return 0;
}

void CBrowserWindow::Open(int index) {
  if (index < 0 || std::size_t(index) >= entries_.size()) return;
  const RemoteEntry e = entries_[std::size_t(index)];
  if (e.folder) {
    Navigate(JoinRemote(folder_, e.name), true);
    return;
  }
  // A file is fetched into a folder of its own under the temporary folder, then opened there
  // with the desktop's program for its type.
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  std::u16string where = plat::JoinPath(plat::Utf16String(tmp), u"Brelt");
  plat::MakeFolder(where);
  where = plat::JoinPath(where, plat::Utf16String(std::to_wstring(GetCurrentProcessId()).c_str()));
  plat::MakeFolder(where);
  CopyInto({e}, where, true);
}

// The selection dragged onto Explorer or the desktop: fetched into a temporary folder of its own
// when the target asks for the files (drag_source_win.h says why), while this window keeps
// handling its messages and shows the progress window.
void CBrowserWindow::DragOut() {
  std::vector<RemoteEntry> items = Selection();
  if (items.empty() || busy_) return;
  RunFileDrag([this, items] {
    std::vector<std::u16string> paths;
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    std::u16string where = plat::JoinPath(plat::Utf16String(tmp), u"Brelt");
    plat::MakeFolder(where);
    where = plat::JoinPath(where, plat::Utf16String((L"drag-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                     std::to_wstring(GetTickCount())).c_str()));
    if (!plat::MakeFolder(where)) {
      Fail(u"The files could not be fetched for the drop.", where + u" could not be made.");
      return paths;
    }
    bool finished = false, ok = false;
    CopyInto(items, where, false, [&](bool done) {
      finished = true;
      ok = done;
    });
    // DoDragDrop waits for this answer; the copy's messages are handled meanwhile.
    MSG msg;
    while (!finished && busy_) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    if (ok)
      for (const auto& e : items) paths.push_back(plat::JoinPath(where, DesktopName(e.name)));
    return paths;
  });
}

void CBrowserWindow::CopyTo() {
  std::vector<RemoteEntry> items = Selection();
  if (items.empty()) {
    MessageBoxW(hwnd_, L"Select the files and folders to copy first.", L"Brelt", MB_OK | MB_ICONINFORMATION);
    return;
  }
  // The save dialog picks the folder: it is the desktop's own chooser of a place to write, and
  // its name box takes a typed path. The copies keep their handset names.
  std::u16string suggested = items.size() == 1 ? DesktopName(items[0].name) : std::u16string(u"(the selected items)");
  std::vector<wchar_t> file(32768, L'\0');
  lstrcpynW(file.data(), plat::Wide(suggested), int(file.size()));
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = hwnd_;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = DWORD(file.size());
  ofn.lpstrTitle = L"Copy to";
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  if (!GetSaveFileNameW(&ofn)) return;
  std::u16string chosen = plat::Utf16String(file.data());
  std::size_t cut = chosen.find_last_of(u"\\/");
  if (cut == std::u16string::npos) return;
  std::u16string folder = chosen.substr(0, cut == 2 ? 3 : cut);  // "C:\" keeps its separator
  CopyInto(std::move(items), folder, false);
}

void CBrowserWindow::CopyInto(std::vector<RemoteEntry> items, std::u16string local, bool openAfter,
                              std::function<void(bool)> after) {
  auto ok = std::make_shared<bool>(false);
  auto error = std::make_shared<std::u16string>();
  copy_.stop = false;
  std::u16string from = folder_;
  std::u16string first = items.empty() ? std::u16string() : items[0].name;
  bool started = Run(u"Copying to " + local + u"... (Esc cancels)",
      [this, items, local, from, ok, error] { *ok = PullItems(road_, from, items, local, copy_, error.get()); },
      [this, local, ok, error, openAfter, first, after] {
        ShowProgress(false);
        if (after) after(*ok);
        if (!*ok) {
          if (copy_.stop) note_ = u"Cancelled.";
          else Fail(u"Copying from the handset to " + local + u" failed.", *error);
          return;
        }
        if (openAfter) {
          std::u16string file = plat::JoinPath(local, DesktopName(first));
          auto r = INT_PTR(ShellExecuteW(hwnd_, nullptr, plat::Wide(file), nullptr, plat::Wide(local), SW_SHOWNORMAL));
          if (r <= 32) Fail(u"The copy of " + first + u" could not be opened.", u"The desktop has no program for its type (" + file + u").");
        }
      });
  if (started) ShowProgress(true);
  else if (after) after(false);
}

void CBrowserWindow::Push(std::vector<std::u16string> files) {
  auto ok = std::make_shared<bool>(false);
  auto error = std::make_shared<std::u16string>();
  copy_.stop = false;
  std::u16string to = folder_;
  bool started = Run(u"Copying to the handset... (Esc cancels)",
      [this, files, to, ok, error] { *ok = PushFiles(road_, files, to, copy_, error.get()); },
      [this, to, ok, error] {
        ShowProgress(false);
        if (!*ok) {
          if (copy_.stop) note_ = u"Cancelled.";
          else Fail(u"Copying to the handset's folder " + to + u" failed.", *error);
        }
        if (to == folder_) PostMessageW(hwnd_, WM_COMMAND, IDC_BRELT_REFRESH, 0);
      });
  if (started) ShowProgress(true);
}

void CBrowserWindow::DeleteSelection() {
  std::vector<RemoteEntry> items = Selection();
  if (items.empty() || busy_) return;
  std::u16string question = items.size() == 1
      ? u"Delete \"" + items[0].name + u"\"" + (items[0].folder ? u" and everything in it?" : u"?")
      : u"Delete these " + WithSeparators(items.size()) + u" items (folders with everything in them)?";
  if (MessageBoxW(hwnd_, plat::Wide(question), L"Delete", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return;
  auto ok = std::make_shared<bool>(false);
  auto error = std::make_shared<std::u16string>();
  std::u16string from = folder_;
  Run(u"Deleting... (Esc cancels)",
      [this, items, from, ok, error] {
        *ok = true;
        for (const auto& e : items)
          if (!DeleteItem(road_, JoinRemote(from, e.name), e.folder && !e.link, error.get())) {
            *ok = false;
            break;
          }
      },
      [this, ok, error] {
        if (!*ok) Fail(u"Deleting on the handset failed.", *error);
        PostMessageW(hwnd_, WM_COMMAND, IDC_BRELT_REFRESH, 0);
      });
}

void CBrowserWindow::NewFolder() {
  std::u16string name = u"New Folder";
  for (int n = 2;; ++n) {
    bool taken = false;
    for (const auto& e : entries_) taken |= _wcsicmp(plat::Wide(e.name), plat::Wide(name)) == 0;
    if (!taken) break;
    name = u"New Folder (" + plat::Utf16String(std::to_wstring(n).c_str()) + u")";
  }
  auto ok = std::make_shared<bool>(false);
  auto list = std::make_shared<std::vector<RemoteEntry>>();
  std::u16string in = folder_;
  Run(u"Making a folder...",
      [this, in, name, ok, list] {
        *ok = road_.MakeFolder(JoinRemote(in, name));
        if (*ok) road_.List(in, list.get());
      },
      [this, in, name, ok, list] {
        if (!*ok) {
          Fail(u"The folder " + name + u" could not be made.", road_.Error());
          return;
        }
        if (in != folder_) return;
        Show(std::move(*list));
        for (std::size_t i = 0; i < entries_.size(); ++i)
          if (entries_[i].name == name) {
            SetFocus(list_);
            ListView_SetItemState(list_, int(i), LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            ListView_EnsureVisible(list_, int(i), FALSE);
            ListView_EditLabel(list_, int(i));
          }
      });
}

void CBrowserWindow::Rename(int index, std::u16string name) {
  if (std::size_t(index) >= entries_.size()) return;
  std::u16string old = entries_[std::size_t(index)].name;
  if (name.empty() || name == old) return;
  if (name.find_first_of(u"/\\") != std::u16string::npos) {
    Fail(u"The name " + name + u" cannot be used.", u"A name cannot hold / or \\.");
    return;
  }
  // The folder is listed again in the same job, so that the list the user acts on next is the
  // one after the rename (a refresh of its own would leave a moment with the old list and no job).
  auto ok = std::make_shared<bool>(false);
  auto listed = std::make_shared<bool>(false);
  auto why = std::make_shared<std::u16string>();
  auto list = std::make_shared<std::vector<RemoteEntry>>();
  std::u16string in = folder_;
  Run(u"Renaming...",
      [this, in, old, name, ok, listed, why, list] {
        *ok = road_.Rename(JoinRemote(in, old), JoinRemote(in, name));
        if (!*ok) *why = road_.Error();
        *listed = road_.List(in, list.get());
      },
      [this, in, old, ok, listed, why, list] {
        if (!*ok) Fail(u"\"" + old + u"\" could not be renamed.", *why);
        if (in != folder_) return;
        if (*listed)
          Show(std::move(*list));
        else
          PostMessageW(hwnd_, WM_COMMAND, IDC_BRELT_REFRESH, 0);
      });
}

void CBrowserWindow::ShowProgress(bool on) {
  if (!on) {
    if (progress_) {
      KillTimer(progress_, kProgressTimer);
      DestroyWindow(progress_);
    }
    progress_ = nullptr;
    return;
  }
  if (progress_) return;
  HINSTANCE inst = GetModuleHandleW(nullptr);
  RECT r;
  GetWindowRect(hwnd_, &r);
  progress_ = CreateWindowExW(WS_EX_DLGMODALFRAME, kBreltProgressClass, L"Copying", WS_POPUP | WS_CAPTION | WS_SYSMENU,
                              r.left + 60, r.top + 80, 420, 150, hwnd_, nullptr, inst, &progressWindow_);
  progressText_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_PATHELLIPSIS, 12,
                                  10, 390, 20, progress_, nullptr, inst, nullptr);
  progressBar_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 12, 36, 390, 18, progress_, nullptr,
                                 inst, nullptr);
  SendMessageW(progressBar_, PBM_SETRANGE32, 0, 1000);
  HWND cancel = CreateWindowExW(0, L"BUTTON", L"Cancel", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 312, 66, 90, 26,
                                progress_, reinterpret_cast<HMENU>(INT_PTR(IDC_BRELT_PROGRESS_CANCEL)), inst, nullptr);
  for (HWND h : {progressText_, cancel}) SendMessageW(h, WM_SETFONT, WPARAM(font_.get()), TRUE);
  SetTimer(progress_, kProgressTimer, 100, nullptr);
  ShowWindow(progress_, SW_SHOWNA);
  UpdateProgress();
}

void CBrowserWindow::UpdateProgress() {
  if (!progress_) return;
  std::u16string name;
  {
    std::lock_guard<std::mutex> g(copy_.lock);
    name = copy_.name;
  }
  std::uint64_t done = copy_.done, total = copy_.total;
  std::u16string text = name.empty() ? std::u16string(u"Starting...")
                                     : name + u"  (" + SizeText(done) + u" of " + SizeText(total) + u")";
  SetWindowTextW(progressText_, plat::Wide(text));
  SendMessageW(progressBar_, PBM_SETPOS, total ? WPARAM(done * 1000 / total) : 0, 0);
}

}  // namespace kestrin
