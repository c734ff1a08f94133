// The file browser's window: a row of buttons and the path bar, the list of the folder shown
// (Name, Size, Type, Modified; sorted by a click on a column; shell icons by type), and a status
// line. Every handset operation runs on one worker thread; the window stays responsive and the
// Cancel button (or Esc) ends a wait.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "brelt/road.h"
#include "brelt/transfers.h"
#include "platform/thread.h"
#include "app/window_thunk_win.h"
#include "platform/win_handles.h"
#include "session/failure_sink.h"

namespace kestrin {

inline constexpr wchar_t kBreltWindowClass[] = L"BreltWindow";
inline constexpr wchar_t kBreltProgressClass[] = L"BreltProgress";

// Commands of the window (buttons, keys, and the test driver's WM_COMMAND).
enum : int {
  IDC_BRELT_BACK = 101, IDC_BRELT_UP, IDC_BRELT_REFRESH, IDC_BRELT_COPYTO, IDC_BRELT_NEWFOLDER,
  IDC_BRELT_DELETE, IDC_BRELT_CANCEL, IDC_BRELT_PATH, IDC_BRELT_LIST, IDC_BRELT_STATUS,
  IDC_BRELT_SELECTALL, IDC_BRELT_PROGRESS_CANCEL,
};

class CBrowserWindow {
 public:
  // Failures are told to `failures` (the program's failure notice).
  CBrowserWindow(Road& road, std::u16string title, FailureSink& failures);
  ~CBrowserWindow();
  bool Create(int show);
  HWND Window() const { return hwnd_; }
  // Handles the window's keys (Esc, Backspace, F5, Delete, F2, Ctrl+A) before the message loop.
  bool PreTranslate(MSG* msg);

 private:
  friend struct win::WindowAccess;
  void BindWindow(HWND h) { hwnd_ = h; }
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);
  win::WindowBoundary& Boundary() { return boundary_; }
  LRESULT HandleProgressMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp);

  // The copy's progress window, a window of its own class whose messages the browser handles.
  class ProgressWindow {
   public:
    explicit ProgressWindow(CBrowserWindow& owner) : owner_(owner) {}

   private:
    friend struct win::WindowAccess;
    void BindWindow(HWND h) { hwnd_ = h; }
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) { return owner_.HandleProgressMessage(hwnd_, msg, wp, lp); }
    win::WindowBoundary& Boundary() { return owner_.boundary_; }
    CBrowserWindow& owner_;
    HWND hwnd_ = nullptr;
  };
  void OnCreate();
  void OnSize();
  void OnCommand(int id);
  LRESULT OnNotify(NMHDR* n);
  void OnJobDone(LPARAM lp);
  void OnClose();

  // Runs work on the worker thread, then done on this thread. False (and a beep) while busy.
  bool Run(std::u16string what, std::function<void()> work, std::function<void()> done);
  void Navigate(std::u16string folder, bool remember);
  void Refresh() { Navigate(folder_, false); }
  void Show(std::vector<RemoteEntry> list);
  void SortAndFill();
  void UpdateStatus();
  void Fail(const std::u16string& what, const std::u16string& why);
  std::vector<RemoteEntry> Selection() const;
  void CopyTo();
  // after: told on this thread whether the copy ran to its end (before any failure is shown).
  void CopyInto(std::vector<RemoteEntry> items, std::u16string local, bool openAfter,
                std::function<void(bool)> after = {});
  void DragOut();
  void Push(std::vector<std::u16string> files);
  void DeleteSelection();
  void NewFolder();
  void Open(int index);
  void Rename(int index, std::u16string name);
  void ShowProgress(bool on);
  void UpdateProgress();

  struct Shown {
    std::u16string type;
    int icon = 0;
  };
  Shown Describe(const RemoteEntry& e);

  Road& road_;
  FailureSink& failures_;
  win::WindowBoundary boundary_{u"the file browser"};
  ProgressWindow progressWindow_{*this};
  std::u16string title_;
  HWND hwnd_ = nullptr, path_ = nullptr, list_ = nullptr, status_ = nullptr;
  HWND progress_ = nullptr, progressText_ = nullptr, progressBar_ = nullptr;
  HWND buttons_[7] = {};
  win::Font font_;
  std::u16string folder_ = u"/";
  std::vector<std::u16string> history_;
  std::vector<RemoteEntry> entries_;
  std::vector<Shown> shown_;
  std::vector<std::pair<std::u16string, Shown>> typeCache_;
  int sortColumn_ = 0;
  bool sortUp_ = true;
  std::u16string freeText_;
  std::u16string busyText_;
  std::u16string note_;  // how the last job ended, when that is worth more than the item count
  bool busy_ = false;
  plat::Thread worker_;
  class DropTarget* drop_ = nullptr;

  // The copy under way, read by the progress window's timer.
  struct CopyState : CopyObserver {
    std::mutex lock;
    std::u16string name;
    std::atomic<std::uint64_t> done{0}, total{0};
    std::atomic<bool> stop{false};
    Road* road = nullptr;
    void OnFile(const std::u16string& n, std::uint64_t size) override {
      std::lock_guard<std::mutex> g(lock);
      name = n;
      done = 0;
      total = size;
    }
    bool OnProgress(std::uint64_t d, std::uint64_t t) override {
      done = d;
      if (t) total = t;
      return !stop;
    }
  } copy_;

  friend class DropTarget;
};

}  // namespace kestrin
