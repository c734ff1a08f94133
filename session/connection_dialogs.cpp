#include "session/connection_dialogs.h"

#include <algorithm>

#include "config/settings.h"
#include "session/status_sink.h"
#include "platform/net.h"
#include "session/credentials.h"
#include "session/wire.h"

namespace kestrin {

std::optional<MessageBoxText> CheckNewPassword(std::u16string_view newPassword,
                                               std::u16string_view confirmation) {
  if (newPassword.empty() || newPassword != confirmation)
    return MessageBoxText{u"The passwords you entered didn't match.", u"Password"};
  return std::nullopt;
}

bool ApplyNewPassword(Credentials& credentials, ConnSession& session,
                      std::u16string_view newPassword) {
  credentials.SetPassword(newPassword);
  if (!session.IsOpen()) return false;
  return session.SendCommandText(CMD_PASSWORD, PasswordCommandText(credentials.pass));
}

void ResetPassword(Credentials& credentials, StatusSink& status, AgentPasswordReset& bridge) {
  credentials.SetPassword(credentials.DefaultPassword());
  status.ShowStatus(kPasswordResetText, kStatusDefaultMs);
  if (!bridge.RemoveAgentPassword()) status.ShowStatus(kPasswordResetFailedText, kStatusDefaultMs);
}

std::vector<std::uint32_t> LocalIpv4Addresses() {
  std::string host = net::HostName();
  if (host.empty()) return {};
  return net::ResolveHost(host);
}

std::u16string DesktopAddressText(const std::vector<std::uint32_t>& addresses) {
  std::u16string text;
  int shown = 0;
  for (std::uint32_t a : addresses) {
    if (a == net::kLoopback) continue;
    if (shown == 6) break;
    std::string dotted = net::FormatIp(a);
    text.append(dotted.begin(), dotted.end());
    text += u"\r\n";
    ++shown;
  }
  return text;
}

IpConnectionModel::IpConnectionModel(AppSettings& settings, std::u16string storedPassword,
                                     std::u16string defaultPassword,
                                     std::vector<std::uint32_t> localAddresses)
    : settings_(settings),
      stored_(std::move(storedPassword)),
      default_(std::move(defaultPassword)),
      local_(std::move(localAddresses)) {}

std::vector<std::u16string> IpConnectionModel::AddressChoices() const {
  // The recent keys start out all the same (the ActiveSync address): each address is one entry,
  // where it first appears.
  std::vector<std::u16string> choices;
  for (std::uint32_t a : settings_.recentAddresses) {
    if (a == 0) continue;
    std::u16string text = FormatAddress(a);
    if (std::find(choices.begin(), choices.end(), text) == choices.end()) choices.push_back(std::move(text));
  }
  return choices;
}

std::u16string InvalidAddressMessage(const TypedAddress& typed) {
  return std::u16string(kInvalidAddressText) + u"\n\n" + AddressProblemText(typed);
}

IpConnectionModel::ConnectOutcome IpConnectionModel::OnConnectPressed(
    std::u16string_view addressText, std::u16string_view password) {
  ConnectOutcome outcome;
  TypedAddress typed = ParseTypedAddress(addressText.substr(0, kDialogTextMax), true);
  if (!typed.Ok()) {
    outcome.error = MessageBoxText{InvalidAddressMessage(typed), kInvalidAddressTitle};
    return outcome;
  }
  // The recent list keeps addresses only: a typed port is this connection's (and its
  // Reconnect's), and is not saved.
  settings_.AddRecentAddress(typed.address);
  outcome.choice =
      IpConnectionChoice{typed.address, std::u16string(password.substr(0, kDialogTextMax)), typed.port};
  return outcome;
}

}  // namespace kestrin
