/*
 * Runs three modal dialogs: IP Connection, Change Password and About. Each Show function puts a
 * state struct on its stack, and RunDialog binds it to the window through BoundDialog and blocks
 * until EndDialog. Meanwhile the dialog's messages go to the state's OnInit and OnCommand, which
 * leave an accepted entry in result; the caller gets it only if the dialog ended with IDOK. Text
 * goes in and out through SetField and FieldText, which wipe their working buffers because some
 * fields hold passwords.
 */
#include "app/dialogs_win.h"

#include "platform/win_handles.h"
#include "app/window_thunk_win.h"

#include <algorithm>
#include <array>
#include <vector>

#include "commands/command_ids.h"
#include "config/settings.h"
#include "platform/wide_text.h"
#include "res/resource.h"
#include "session/connection_dialogs.h"
#include "session/credentials.h"

namespace kestrin {

// The portable dialog code has its own control numbers. These checks stop the build when the
// resource script's numbers drift away from them.
static_assert(IDC_IP_MOBILE == dialog_id::kMobileIpCombo);
static_assert(IDC_IP_DESKTOP == dialog_id::kDesktopIpEdit);
static_assert(IDC_IP_PASSWORD == dialog_id::kLoginPasswordEdit);
static_assert(IDC_IP_SET_DEFAULT == dialog_id::kSetDefaultPasswordButton);
static_assert(IDOK == dialog_id::kConnectButton);
static_assert(IDC_PW_USER == dialog_id::kUserEdit);
static_assert(IDC_PW_CURRENT == dialog_id::kPasswordEdit);
static_assert(IDC_PW_NEW == dialog_id::kNewPasswordEdit);
static_assert(IDC_PW_CONFIRM == dialog_id::kConfirmPasswordEdit);

namespace {

// A text field's content, at most kDialogTextMax characters (the fields take no more). The
// buffer is wiped afterwards: the fields hold passwords.
std::u16string FieldText(HWND dlg, int id) {
  // One more than the limit, for the terminating zero.
  std::array<wchar_t, kDialogTextMax + 1> buf{};
  int n = GetDlgItemTextW(dlg, id, buf.data(), static_cast<int>(buf.size()));
  std::u16string text(plat::Utf16(buf.data()),
                      static_cast<std::size_t>(std::max(n, 0)));
  // SecureZeroMemory is used because the compiler may drop a plain memset on a buffer that is not
  // read again.
  SecureZeroMemory(buf.data(), sizeof(buf));
  return text;
}

void SetField(HWND dlg, int id, std::u16string_view text) {
  // A copy, cut to the field's limit: the view need not end in a zero, which SetDlgItemTextW
  // requires.
  std::u16string s(text.substr(0, kDialogTextMax));
  SetDlgItemTextW(dlg, id, plat::Wide(s));
  SecureZeroMemory(s.data(), s.size() * sizeof(char16_t));
}

void LimitField(HWND dlg, int id) {
  SendDlgItemMessageW(dlg, id, EM_LIMITTEXT, kDialogTextMax, 0);
}

void Wipe(std::u16string& s) {
  // Must come before clear(), after which the size is 0 and nothing would be overwritten.
  SecureZeroMemory(s.data(), s.size() * sizeof(char16_t));
  s.clear();
}

// Centres dlg on its owner; on the owner's work area when the owner is hidden or minimised (a
// command from the tray, with the frame hidden), so that the dialog is never placed off a window
// the user cannot see.
void CentreOnOwner(HWND dlg) {
  HWND owner = GetWindow(dlg, GW_OWNER);
  RECT dr;
  GetWindowRect(dlg, &dr);
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  HMONITOR mon = MonitorFromWindow(owner ? owner : dlg, MONITOR_DEFAULTTONEAREST);
  // The primary screen serves as the area if the monitor can't be asked.
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (GetMonitorInfoW(mon, &mi)) work = mi.rcWork;
  RECT around = work;
  if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &around);
  const int w = dr.right - dr.left, h = dr.bottom - dr.top;
  int x = around.left + ((around.right - around.left) - w) / 2;
  int y = around.top + ((around.bottom - around.top) - h) / 2;
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow. With a work area of 0 to 800 and a dialog 1000 wide, the bounds are 0 and 0 instead
  // of 0 and -200, so the left edge stays visible.
  x = std::clamp(x, static_cast<int>(work.left), std::max<int>(work.left, work.right - w));
  y = std::clamp(y, static_cast<int>(work.top), std::max<int>(work.top, work.bottom - h));
  SetWindowPos(dlg, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A dialog opened from the tray belongs to a program without a visible window: bring it up.
void Present(HWND dlg) {
  CentreOnOwner(dlg);
  SetForegroundWindow(dlg);
}

void ShowMessage(HWND dlg, const MessageBoxText& m, UINT icon) {
  MessageBoxW(dlg, plat::Wide(m.text), plat::Wide(m.title), MB_OK | icon);
}

void FocusAndSelect(HWND dlg, int id) {
  HWND control = GetDlgItem(dlg, id);
  // TRUE says that wParam is a control's handle. Unlike SetFocus, this message also keeps the
  // default button right and selects an edit field's text.
  SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
}

// Every dialog here: its state T (OnInit(dlg), and OnCommand(dlg, id, notification), which
// answers whether it took the command), bound to the dialog by the one dialog thunk, whose
// boundary tells a handler's failure. WM_INITDIALOG answers TRUE: the focus goes to the first tab
// stop.
template <class T>
class BoundDialog {
 public:
  // Keeps a reference to state, which must live until the dialog has closed.
  BoundDialog(T& state, FailureSink& failures, std::u16string name) : state_(state), boundary_(std::move(name)) {
    boundary_.SetSink(failures);
  }

 private:
  friend struct win::WindowAccess;
  void BindWindow(HWND dlg) { dlg_ = dlg; }
  win::WindowBoundary& Boundary() { return boundary_; }
  INT_PTR HandleMessage(UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
      case WM_INITDIALOG:
        state_.OnInit(dlg_);
        return TRUE;
      case WM_COMMAND:
        // FALSE leaves a command that the state did not take to the dialog manager.
        return state_.OnCommand(dlg_, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    }
    return FALSE;
  }

  T& state_;
  win::WindowBoundary boundary_;
  HWND dlg_ = nullptr;
};

// The modal dialog of template templateId over owner, with state as its T; its EndDialog result.
template <class T>
INT_PTR RunDialog(HWND owner, int templateId, T& state, FailureSink& failures, std::u16string name) {
  // bound can live on the stack because DialogBoxParamW returns only after the dialog is gone. If
  // the dialog can't be created, the result is 0 or -1, which the callers treat like a cancel
  // since it is not IDOK.
  BoundDialog<T> bound(state, failures, std::move(name));
  return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId), owner,
                         &win::DialogThunk<BoundDialog<T>>, reinterpret_cast<LPARAM>(&bound));
}

// --- IP Connection ---

struct IpDialog {
  IpConnectionModel& model;
  std::optional<IpConnectionChoice> result;

  // The focus goes to the first tab stop: the address.
  void OnInit(HWND dlg) {
    HWND combo = GetDlgItem(dlg, IDC_IP_MOBILE);
    // A combo box has its own limit message, so LimitField, which sends the edit control's, does
    // not serve here.
    SendMessageW(combo, CB_LIMITTEXT, kDialogTextMax, 0);
    for (const std::u16string& a : model.AddressChoices())
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(plat::Wide(a)));
    // Preselects the first address; with an empty list the field stays blank.
    if (SendMessageW(combo, CB_GETCOUNT, 0, 0) > 0) SendMessageW(combo, CB_SETCURSEL, 0, 0);
    SetField(dlg, IDC_IP_DESKTOP, model.DesktopIpText());
    LimitField(dlg, IDC_IP_PASSWORD);
    SetField(dlg, IDC_IP_PASSWORD, model.InitialPassword());
    Present(dlg);
  }

  void OnConnect(HWND dlg) {
    std::u16string address = FieldText(dlg, IDC_IP_MOBILE);
    std::u16string password = FieldText(dlg, IDC_IP_PASSWORD);
    IpConnectionModel::ConnectOutcome outcome = model.OnConnectPressed(address, password);
    // Wiped before a message box can open, which may stay up for as long as the user likes.
    Wipe(password);
    if (outcome.error) {
      ShowMessage(dlg, *outcome.error, MB_ICONERROR);
      // The dialog stays open after an error, with the address ready to be typed over.
      FocusAndSelect(dlg, IDC_IP_MOBILE);
      return;
    }
    result = std::move(outcome.choice);
    // An outcome with neither error nor choice closes the dialog as if it had been cancelled.
    EndDialog(dlg, result ? IDOK : IDCANCEL);
  }

  bool OnCommand(HWND dlg, WORD id, WORD notification) {
    switch (id) {
      case IDOK:
        OnConnect(dlg);
        return true;
      case IDC_IP_SET_DEFAULT:
        // Just a click fills in the default password; other notifications of the button are taken
        // without effect.
        if (notification == BN_CLICKED) SetField(dlg, IDC_IP_PASSWORD, model.DefaultPassword());
        return true;
      case IDCANCEL:
        EndDialog(dlg, IDCANCEL);
        return true;
    }
    return false;
  }
};

class IpConnectionDialogWin final : public IpConnectionDialog {
 public:
  IpConnectionDialogWin(const HWND& owner, AppSettings& settings, const Credentials& credentials,
                        FailureSink& failures)
      : owner_(owner), settings_(settings), credentials_(credentials), failures_(failures) {}

  std::optional<IpConnectionChoice> ShowIPConnectionDialog(
      std::u16string_view storedPassword) override {
    // A new model for each showing, so the desktop's addresses and the default password are those
    // of the moment.
    IpConnectionModel model(settings_, std::u16string(storedPassword),
                            credentials_.DefaultPassword(), LocalIpv4Addresses());
    return ShowIpConnectionDialog(owner_, model, failures_);
  }

 private:
  // A reference to the handle variable, read when the dialog is shown, so the owner may be created
  // later.
  const HWND& owner_;
  AppSettings& settings_;
  const Credentials& credentials_;
  FailureSink& failures_;
};

// --- Change Password ---

struct PasswordDialog {
  // user and stored are views into the caller's text, which must stay unchanged while the dialog
  // is open.
  std::u16string_view user;
  std::u16string_view stored;
  std::optional<std::u16string> result;

  // The focus goes to the first tab stop: New password (the two above are disabled).
  void OnInit(HWND dlg) {
    for (int id : {IDC_PW_USER, IDC_PW_CURRENT, IDC_PW_NEW, IDC_PW_CONFIRM}) LimitField(dlg, id);
    SetField(dlg, IDC_PW_USER, user);
    SetField(dlg, IDC_PW_CURRENT, stored);
    Present(dlg);
  }

  void OnOk(HWND dlg) {
    std::u16string fresh = FieldText(dlg, IDC_PW_NEW);
    std::u16string confirm = FieldText(dlg, IDC_PW_CONFIRM);
    std::optional<MessageBoxText> refusal = CheckNewPassword(fresh, confirm);
    Wipe(confirm);
    if (refusal) {
      // A refused password is wiped as well; an accepted one moves into result for the caller.
      Wipe(fresh);
      ShowMessage(dlg, *refusal, MB_ICONWARNING);
      FocusAndSelect(dlg, IDC_PW_NEW);
      return;
    }
    result = std::move(fresh);
    EndDialog(dlg, IDOK);
  }

  bool OnCommand(HWND dlg, WORD id, WORD) {
    switch (id) {
      case IDOK:
        OnOk(dlg);
        return true;
      case IDCANCEL:
        EndDialog(dlg, IDCANCEL);
        return true;
    }
    return false;
  }
};

// --- About ---

std::u16string AboutVersionText() {
  std::string s = "Version " KESTRIN_VERSION_TEXT ", build " __DATE__;
  // Widening each char by itself is right because the text is plain ASCII.
  return std::u16string(s.begin(), s.end());
}

struct AboutDialog {
  win::Icon icon;

  void OnInit(HWND dlg) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // Loaded at the system's icon size and not as a shared icon, so this struct owns it and has to
    // free it. STM_SETICON does not take it over.
    icon.reset(static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0)));
    if (icon) SendDlgItemMessageW(dlg, IDC_ABOUT_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon.get()), 0);
    SetDlgItemTextW(dlg, IDC_ABOUT_VERSION, plat::Wide(AboutVersionText()));
    Present(dlg);
  }

  bool OnCommand(HWND dlg, WORD id, WORD) {
    // IDOK and IDCANCEL both just close the box; its result is not used.
    if (id != IDOK && id != IDCANCEL) return false;
    EndDialog(dlg, id);
    return true;
  }
};

}  // namespace

std::optional<IpConnectionChoice> ShowIpConnectionDialog(HWND owner, IpConnectionModel& model,
                                                        FailureSink& failures) {
  IpDialog state{model, std::nullopt};
  // Cancel and a dialog that could not be opened look the same to the caller: no choice.
  if (RunDialog(owner, IDD_IP_CONNECTION, state, failures, u"the IP Connection dialog") != IDOK) return std::nullopt;
  return std::move(state.result);
}

std::unique_ptr<IpConnectionDialog> MakeIpConnectionDialog(const HWND& owner, AppSettings& settings,
                                                            const Credentials& credentials, FailureSink& failures) {
  return std::make_unique<IpConnectionDialogWin>(owner, settings, credentials, failures);
}

std::optional<std::u16string> ShowChangePasswordDialog(HWND owner, std::u16string_view user,
                                                       std::u16string_view storedPassword, FailureSink& failures) {
  PasswordDialog state{user, storedPassword, std::nullopt};
  if (RunDialog(owner, IDD_CHANGE_PASSWORD, state, failures, u"the Change Password dialog") != IDOK)
    return std::nullopt;
  return std::move(state.result);
}

void ShowAboutDialog(HWND owner, FailureSink& failures) {
  AboutDialog state;
  RunDialog(owner, IDD_ABOUTBOX, state, failures, u"the About box");  // the icon outlives the dialog that shows it
}

}  // namespace kestrin
