#include <windows.h>
#include <wincrypt.h>

#include "platform/data_protect.h"
#include "platform/win_handles.h"

namespace kestrin::plat {
namespace {

// Ties the blobs to this program: another program of the same user that calls CryptUnprotectData
// without this entropy cannot read them.
const char kEntropy[] = "Kestrin agent password";

std::optional<std::vector<std::uint8_t>> Run(bool protect, const std::vector<std::uint8_t>& in) {
  DATA_BLOB input{static_cast<DWORD>(in.size()), const_cast<BYTE*>(in.data())};
  DATA_BLOB entropy{static_cast<DWORD>(sizeof kEntropy - 1),
                    reinterpret_cast<BYTE*>(const_cast<char*>(kEntropy))};
  DATA_BLOB output{};
  BOOL ok = protect ? ::CryptProtectData(&input, L"Kestrin", &entropy, nullptr, nullptr,
                                         CRYPTPROTECT_UI_FORBIDDEN, &output)
                    : ::CryptUnprotectData(&input, nullptr, &entropy, nullptr, nullptr,
                                           CRYPTPROTECT_UI_FORBIDDEN, &output);
  if (!ok) return std::nullopt;
  win::LocalMemory owned(output.pbData);
  std::vector<std::uint8_t> result(output.pbData, output.pbData + output.cbData);
  if (!protect) ::SecureZeroMemory(output.pbData, output.cbData);  // before the block is freed
  return result;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ProtectForUser(const std::vector<std::uint8_t>& plain) {
  return Run(true, plain);
}

std::optional<std::vector<std::uint8_t>> UnprotectForUser(const std::vector<std::uint8_t>& blob) {
  return Run(false, blob);
}

bool HasRealDataProtection() { return true; }

}  // namespace kestrin::plat
