// The program's dialog boxes: IP Connection, Change Password and About.
//
// The resource compiler reads the first part of this header (res/dialogs.rc): the dialog and
// control ids. The control ids of the two connection dialogs are those of session/
// connection_dialogs.h (dialog_id), where the rules behind the buttons live.
//
// How the frame calls them (UI thread; each is modal, centred on its owner, or on the work area
// while the owner is hidden, as the frame usually is when a command comes from the tray):
//   OnConnectIP       the connection manager calls IpConnectionDialog::ShowIPConnectionDialog;
//                     the frame makes it with MakeIpConnectionDialog(hwnd, settings, credentials,
//                     failures).
//   OnChangePassword  if (auto pw = ShowChangePasswordDialog(hwnd, creds.user, creds.pass, failures))
//                       ApplyNewPassword(creds, session, *pw);
//   OnAbout           ShowAboutDialog(hwnd, failures);
// failures hears of a dialog handler's exception (the dialog then goes on).
#pragma once

#define IDD_IP_CONNECTION        230
#define IDD_CHANGE_PASSWORD      231

// IP Connection
#define IDC_IP_MOBILE            1000  // editable drop-down list of addresses
#define IDC_IP_DESKTOP           1006  // this computer's addresses (disabled, read-only)
#define IDC_IP_PASSWORD          1020  // login password (masked)
#define IDC_IP_SET_DEFAULT       3     // "Set Default Password"
// Change Password
#define IDC_PW_USER              1006
#define IDC_PW_CURRENT           1020
#define IDC_PW_NEW               1008
#define IDC_PW_CONFIRM           1007
// About
#define IDC_ABOUT_ICON           1100
#define IDC_ABOUT_PRODUCT        1101
#define IDC_ABOUT_VERSION        1102

#ifndef RC_INVOKED

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "session/conn_manager.h"
#include "session/failure_sink.h"

namespace kestrin {

class AppSettings;
class Credentials;
class IpConnectionModel;

// The IP Connection dialog over a model: the drop-down holds the recent addresses, "Desktop IP :"
// this computer's addresses, edit 1020 the given password. Returns the address and password on
// Connect (the address is then already first in the recent list), nothing when cancelled or when
// the dialog could not be shown.
std::optional<IpConnectionChoice> ShowIpConnectionDialog(HWND owner, IpConnectionModel& model,
                                                        FailureSink& failures);

// The connection manager's IpConnectionDialog, showing the dialog above owned by owner. The
// recent addresses come from settings; the Set Default Password text from credentials. All three
// must outlive the object; owner is read when the dialog shows.
std::unique_ptr<IpConnectionDialog> MakeIpConnectionDialog(const HWND& owner, AppSettings& settings,
                                                            const Credentials& credentials, FailureSink& failures);

// The Change Password dialog with user and the stored password in its two disabled fields.
// Returns the new password when closed with "Ok" (empty or unconfirmed passwords keep it open
// with a message box); nothing on Cancel.
std::optional<std::u16string> ShowChangePasswordDialog(HWND owner, std::u16string_view user,
                                                       std::u16string_view storedPassword, FailureSink& failures);

// The About box (dialog 100): program icon, product name, version and build.
void ShowAboutDialog(HWND owner, FailureSink& failures);

}  // namespace kestrin

#endif  // RC_INVOKED
