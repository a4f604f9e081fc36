#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Seals small secrets (stored passwords) so that only the same user account
// can open them again: DPAPI on Windows; on Linux AES-256-GCM with a random
// per-user key kept in the Secret Service, or, when none runs, in a key file
// readable by the user alone. There is never a built-in key.
class ISecretProtection
{
public:
  virtual ~ISecretProtection() = default;
  // False with a reason in AError when the data cannot be sealed.
  virtual bool Protect(const std::vector<std::uint8_t> &AData, std::vector<std::uint8_t> &AProtected,
                       std::string &AError) = 0;
  // False with a reason when the data was sealed by another user or machine,
  // or is damaged.
  virtual bool Unprotect(const std::vector<std::uint8_t> &AProtected, std::vector<std::uint8_t> &AData,
                         std::string &AError) = 0;
  // The same, bound to the field the secret is stored in (associated data):
  // a blob sealed for one field does not open as another's. Blobs sealed
  // before fields were bound (by Protect) still open. Protections that
  // cannot bind fall back to the unbound calls.
  virtual bool ProtectField(const std::vector<std::uint8_t> &AData, const std::string &AField,
                            std::vector<std::uint8_t> &AProtected, std::string &AError)
  {
    (void)AField;
    return Protect(AData, AProtected, AError);
  }
  virtual bool UnprotectField(const std::vector<std::uint8_t> &AProtected, const std::string &AField,
                              std::vector<std::uint8_t> &AData, std::string &AError)
  {
    (void)AField;
    return Unprotect(AProtected, AData, AError);
  }
};

// Receives notices worth a warning in the log (e.g. the key file fallback).
using TSecretWarningHandler = std::function<void(const std::string &AText)>;

std::unique_ptr<ISecretProtection> CreateSecretProtection(TSecretWarningHandler AOnWarning);

// Overwrites a buffer that held a secret, in a way the compiler keeps.
void SecureZero(void *AData, std::size_t ASize);

} // namespace platform
