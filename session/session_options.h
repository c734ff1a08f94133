// The session's own keys in Kestrin.ini (section "Varlo"), read once at start:
//   DefaultPassword      the agent's factory password (default "qzmvx"): the default of the
//                        stored password and what Reset Password restores. Change it here when
//                        the handsets' agents use another factory password.
//   AgentFromAnyAddress  1 lets an agent connect in from any address; by default (0) only
//                        loopback and the ActiveSync link-local network (169.254.0.0/16) may, since
//                        the listening road has no login.
// Neither key is written by the program.
#pragma once

#include <string>

namespace kestrin {

inline constexpr char16_t kFactoryDefaultPassword[] = u"qzmvx";

struct SessionOptions {
  std::u16string DefaultPassword = kFactoryDefaultPassword;
  bool AgentFromAnyAddress = false;
};

// Reads the keys from iniPath; a missing file or key gives the defaults, an empty DefaultPassword
// too (an empty password can never log in).
SessionOptions LoadSessionOptions(const std::u16string& iniPath);

}  // namespace kestrin
