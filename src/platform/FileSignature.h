#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The outcome of checking the Authenticode signature of a file.
struct TFileSignatureCheck
{
  // The file passes: its signature is intact and either the system trusts
  // the signer or the signer's certificate is one of the pinned ones.
  bool Passed = false;
  bool TrustedBySystem = false;
  bool TrustedByPin = false;
  // The system's verdict (0 or an HRESULT such as TRUST_E_BAD_DIGEST).
  std::uint32_t Status = 0;
  // SHA-256 of the signer's certificate (DER), lower-case hex; empty when
  // the signature could not be read.
  std::string SignerSha256;
  // The system's text for Status when the file did not pass.
  std::u16string Error;
};

// WinVerifyTrust (generic verify, no user interface, no revocation check).
// A signer the system does not trust (an unknown root) passes only when
// its certificate's SHA-256 is in APinnedSha256 (lower-case hex); a changed
// file, a broken or missing signature never passes. Not available on Linux
// (never passes there, with a reason).
TFileSignatureCheck VerifyFileSignature(const std::u16string &APath, const std::vector<std::string> &APinnedSha256);

} // namespace platform
