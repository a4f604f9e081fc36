#include "platform/SecretProtection.h"

#include <windows.h>
#include <wincrypt.h>

namespace platform {

namespace {

std::string LastErrorText(const char *AOperation)
{
  const DWORD code = GetLastError();
  char buffer[512] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                      buffer, DWORD(sizeof(buffer)), nullptr);
  std::string text(buffer, length);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return std::string(AOperation) + " failed (" + std::to_string(code) + "): " + text;
}

class TDpapiSecretProtection : public ISecretProtection
{
public:
  bool Protect(const std::vector<std::uint8_t> &AData, std::vector<std::uint8_t> &AProtected,
               std::string &AError) override
  {
    DATA_BLOB input{DWORD(AData.size()), const_cast<BYTE *>(AData.data())};
    DATA_BLOB output{};
    if (!CryptProtectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)) {
      AError = LastErrorText("CryptProtectData");
      return false;
    }
    AProtected.assign(output.pbData, output.pbData + output.cbData);
    LocalFree(output.pbData);
    return true;
  }

  bool Unprotect(const std::vector<std::uint8_t> &AProtected, std::vector<std::uint8_t> &AData,
                 std::string &AError) override
  {
    DATA_BLOB input{DWORD(AProtected.size()), const_cast<BYTE *>(AProtected.data())};
    DATA_BLOB output{};
    if (!CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)) {
      AError = LastErrorText("CryptUnprotectData");
      return false;
    }
    AData.assign(output.pbData, output.pbData + output.cbData);
    SecureZeroMemory(output.pbData, output.cbData);
    LocalFree(output.pbData);
    return true;
  }
};

} // namespace

std::unique_ptr<ISecretProtection> CreateSecretProtection(TSecretWarningHandler)
{
  return std::make_unique<TDpapiSecretProtection>();
}

void SecureZero(void *AData, std::size_t ASize)
{
  if (AData && ASize)
    SecureZeroMemory(AData, ASize);
}

} // namespace platform
