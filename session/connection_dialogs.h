// The logic behind the Change Password and IP Connection dialogs and the Reset Password command.
// The Win32 shell owns the dialog windows (control ids below) and calls these models from their
// handlers; everything a test would want to check lives here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/address_text.h"
#include "session/conn_manager.h"

namespace kestrin {

class AppSettings;
class Credentials;
class StatusSink;

// Control ids of the two dialogs.
namespace dialog_id {
// Change Password
inline constexpr int kUserEdit = 1006;
inline constexpr int kPasswordEdit = 1020;
inline constexpr int kNewPasswordEdit = 1008;
inline constexpr int kConfirmPasswordEdit = 1007;
// IP Connection
inline constexpr int kMobileIpCombo = 1000;
inline constexpr int kDesktopIpEdit = 1006;
inline constexpr int kLoginPasswordEdit = 1020;
inline constexpr int kConnectButton = 1;
inline constexpr int kSetDefaultPasswordButton = 3;
}  // namespace dialog_id

inline constexpr int kDialogTextMax = 255;  // every text field

struct MessageBoxText {
  std::u16string text;
  std::u16string title;
};

// --- Change Password ---

// The "Ok" button: nothing when the dialog may close with OK, otherwise the message box to show
// (the dialog stays open). An empty new password, or one that differs from its confirmation in
// any code unit, is refused.
std::optional<MessageBoxText> CheckNewPassword(std::u16string_view newPassword,
                                               std::u16string_view confirmation);

// After OK: the new password becomes the stored one; with a session open the agent is told
// (WM_COMMAND CMD_PASSWORD "PWD:" + password). Returns whether the agent was told.
bool ApplyNewPassword(Credentials& credentials, ConnSession& session,
                      std::u16string_view newPassword);

// --- Reset Password ---

// The bridge operation that removes the agent's stored password on the handset (the value
// "Password" under HKLM\SOFTWARE\Quenda\Remote there), after which the agent uses its default.
class AgentPasswordReset {
 public:
  virtual ~AgentPasswordReset() = default;
  virtual bool RemoveAgentPassword() = 0;
};

// Used until the ActiveSync bridge provides the real operation: it always fails.
class UnavailableAgentPasswordReset final : public AgentPasswordReset {
 public:
  bool RemoveAgentPassword() override { return false; }
};

inline constexpr char16_t kPasswordResetText[] = u"Your password was reset.";
inline constexpr char16_t kPasswordResetFailedText[] =
    u"Unable to reset your password on mobile. Mobile-[Tray Icon]-[Reset Password]";

// OnResetPassword: the stored password becomes the default, "Your password was reset.", then the
// handset's password is removed; a failure there adds its notice (the desktop keeps the default).
void ResetPassword(Credentials& credentials, StatusSink& status, AgentPasswordReset& bridge);

// --- IP Connection ---

inline constexpr char16_t kInvalidAddressText[] = u"Invalid IP address and/or port number.";
inline constexpr char16_t kInvalidAddressTitle[] = u"Error";
// The message box text for a refused address: the text above, then the problem named.
std::u16string InvalidAddressMessage(const TypedAddress& typed);

// This computer's IPv4 addresses (host name lookup).
std::vector<std::uint32_t> LocalIpv4Addresses();
// The "Desktop IP :" text: each address as "a.b.c.d\r\n", 127.0.0.1 skipped, at most six.
std::u16string DesktopAddressText(const std::vector<std::uint32_t>& addresses);

class IpConnectionModel {
 public:
  // settings supplies recentAddresses and takes the chosen address.
  IpConnectionModel(AppSettings& settings, std::u16string storedPassword,
                    std::u16string defaultPassword, std::vector<std::uint32_t> localAddresses);

  // The drop-down's entries (non-zero recent addresses in list order, dotted, each once); the first is
  // selected.
  std::vector<std::u16string> AddressChoices() const;
  std::u16string DesktopIpText() const { return DesktopAddressText(local_); }
  // The password put into edit 1020 on opening.
  const std::u16string& InitialPassword() const { return stored_; }
  // The password "Set Default Password" puts into edit 1020.
  const std::u16string& DefaultPassword() const { return default_; }

  struct ConnectOutcome {
    std::optional<IpConnectionChoice> choice;  // close the dialog with this
    std::optional<MessageBoxText> error;       // or show this and stay open
  };
  // The "Connect" button with the drop-down's text (at most 255 characters are read) and edit
  // 1020's text. The text is "a.b.c.d" or "a.b.c.d:port" (ParseTypedAddress); anything else is
  // refused with its problem named. A good address enters the recent list at once, before any
  // connection attempt; the port is not kept there.
  ConnectOutcome OnConnectPressed(std::u16string_view addressText, std::u16string_view password);

 private:
  AppSettings& settings_;
  std::u16string stored_;
  std::u16string default_;
  std::vector<std::uint32_t> local_;
};

}  // namespace kestrin
