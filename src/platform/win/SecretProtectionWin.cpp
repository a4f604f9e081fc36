/*
 * Seals and opens byte buffers with the Windows data protection API (CryptProtectData and
 * CryptUnprotectData), so a blob opens only for the same Windows user. The four interface methods
 * come down to Seal and Open, which differ only in whether a field name is passed as extra
 * entropy. Entropy turns that optional name into the blob the API takes. UnprotectField tries the
 * field first and then no entropy at all. Every failure comes back as text built from the thread's
 * last error.
 */
#include "platform/SecretProtection.h"

#include <windows.h>
#include <wincrypt.h>

namespace platform {

namespace {

// Reads the last error before any other call can replace it. The system text goes into a fixed
// 512-byte buffer; if FormatMessageA finds no text, length is 0 and the result ends in "failed
// (code): " with nothing after it.
std::string LastErrorText(const char *AOperation)
{
  const DWORD code = GetLastError();
  char buffer[512] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                      buffer, DWORD(sizeof(buffer)), nullptr);
  std::string text(buffer, length);
  // System messages end in a line break, which is trimmed so the text can sit inside a longer
  // message.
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
    return Seal(AData, nullptr, AProtected, AError);
  }

  // The field is DPAPI's optional entropy: a blob opens only with the same.
  bool ProtectField(const std::vector<std::uint8_t> &AData, const std::string &AField,
                    std::vector<std::uint8_t> &AProtected, std::string &AError) override
  {
    return Seal(AData, &AField, AProtected, AError);
  }

  bool Unprotect(const std::vector<std::uint8_t> &AProtected, std::vector<std::uint8_t> &AData,
                 std::string &AError) override
  {
    return Open(AProtected, nullptr, AData, AError);
  }

  // Blobs sealed before fields were bound carry no entropy and still open.
  bool UnprotectField(const std::vector<std::uint8_t> &AProtected, const std::string &AField,
                      std::vector<std::uint8_t> &AData, std::string &AError) override
  {
    // If both attempts fail, AError holds the text from the attempt without entropy, because it is
    // written last.
    return Open(AProtected, &AField, AData, AError) || Open(AProtected, nullptr, AData, AError);
  }

private:
  static DATA_BLOB Entropy(const std::string *AField)
  {
    // A null field means no entropy at all, and Seal and Open then pass null to the API instead of
    // an empty blob.
    if (!AField)
      return DATA_BLOB{0, nullptr};
    // The blob only points into the caller's string, so that string must outlive the API call that
    // uses it.
    return DATA_BLOB{DWORD(AField->size()), reinterpret_cast<BYTE *>(const_cast<char *>(AField->data()))};
  }

  static bool Seal(const std::vector<std::uint8_t> &AData, const std::string *AField,
                   std::vector<std::uint8_t> &AProtected, std::string &AError)
  {
    DATA_BLOB input{DWORD(AData.size()), const_cast<BYTE *>(AData.data())};
    DATA_BLOB entropy = Entropy(AField);
    DATA_BLOB output{};
    // UI_FORBIDDEN makes the call fail rather than show a prompt, because the code may run with no
    // user present.
    if (!CryptProtectData(&input, nullptr, AField ? &entropy : nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &output)) {
      AError = LastErrorText("CryptProtectData");
      return false;
    }
    // The sealed output is copied and freed with LocalFree, as the API requires; it holds no plain
    // text and is not wiped.
    AProtected.assign(output.pbData, output.pbData + output.cbData);
    LocalFree(output.pbData);
    return true;
  }

  static bool Open(const std::vector<std::uint8_t> &AProtected, const std::string *AField,
                   std::vector<std::uint8_t> &AData, std::string &AError)
  {
    DATA_BLOB input{DWORD(AProtected.size()), const_cast<BYTE *>(AProtected.data())};
    DATA_BLOB entropy = Entropy(AField);
    DATA_BLOB output{};
    if (!CryptUnprotectData(&input, nullptr, AField ? &entropy : nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &output)) {
      AError = LastErrorText("CryptUnprotectData");
      return false;
    }
    AData.assign(output.pbData, output.pbData + output.cbData);
    // The output holds the plain secret, so it is wiped before its memory goes back to the system.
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
  // A null pointer or a zero size does nothing.
  if (AData && ASize)
    SecureZeroMemory(AData, ASize);
}

} // namespace platform
