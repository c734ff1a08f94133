// The login the file browser uses: the agent's user and password from sec.ini beside the program,
// read as Kestrin reads them (the stored password unprotected for this user; the
// DefaultPassword of Kestrin.ini when none is stored). The browser never writes either file.
#pragma once

#include <string>

#include "session/credentials.h"

namespace kestrin {

struct BreltLogin {
  std::u16string user;
  std::u16string password;
};

// folder: where kestrin.exe, Kestrin.ini and sec.ini live.
BreltLogin ReadBreltLogin(const std::u16string& folder, DataProtector& protector);

}  // namespace kestrin
