#include "platform/FileSignature.h"
#include "platform/PlatformText.h"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>

namespace platform {

namespace {

std::u16string SystemText(DWORD ACode)
{
  std::u16string text = SystemErrorText(ACode);
  if (text.empty()) {
    char code[16];
    wsprintfA(code, "0x%08lX", static_cast<unsigned long>(ACode));
    text = u"Signature check failed (";
    for (const char *c = code; *c; ++c)
      text += char16_t(*c);
    text += u")";
  }
  return text;
}

std::string Sha256Hex(const BYTE *AData, DWORD ASize)
{
  BYTE hash[32] = {};
  DWORD hashSize = sizeof(hash);
  if (!CryptHashCertificate(0, CALG_SHA_256, 0, AData, ASize, hash, &hashSize) || hashSize != sizeof(hash))
    return {};
  static const char Digits[] = "0123456789abcdef";
  std::string hex;
  for (const BYTE b : hash) {
    hex += Digits[b >> 4];
    hex += Digits[b & 15];
  }
  return hex;
}

// The signer's certificate from the state data of a verification.
std::string SignerSha256(HANDLE AStateData)
{
  CRYPT_PROVIDER_DATA *provider = WTHelperProvDataFromStateData(AStateData);
  if (!provider)
    return {};
  CRYPT_PROVIDER_SGNR *signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
  if (!signer)
    return {};
  CRYPT_PROVIDER_CERT *cert = WTHelperGetProvCertFromChain(signer, 0);
  if (!cert || !cert->pCert)
    return {};
  return Sha256Hex(cert->pCert->pbCertEncoded, cert->pCert->cbCertEncoded);
}

} // namespace

TFileSignatureCheck VerifyFileSignature(const std::u16string &APath, const std::vector<std::string> &APinnedSha256)
{
  TFileSignatureCheck check;
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof(file);
  file.pcwszFilePath = WidePointer(APath);
  WINTRUST_DATA data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_SAFER_FLAG;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  check.Status = static_cast<std::uint32_t>(status);
  if (data.hWVTStateData)
    check.SignerSha256 = SignerSha256(data.hWVTStateData);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

  check.TrustedBySystem = status == ERROR_SUCCESS;
  // Only a chain that ends in an unknown root can be vouched for by a pin:
  // the signature itself has been checked by then.
  const bool unknownRoot =
    status == static_cast<LONG>(CERT_E_UNTRUSTEDROOT) || status == static_cast<LONG>(CERT_E_CHAINING);
  check.TrustedByPin = unknownRoot && !check.SignerSha256.empty() &&
                       std::find(APinnedSha256.begin(), APinnedSha256.end(), check.SignerSha256) != APinnedSha256.end();
  check.Passed = check.TrustedBySystem || check.TrustedByPin;
  if (!check.Passed)
    check.Error = SystemText(static_cast<DWORD>(status));
  return check;
}

} // namespace platform
