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
};

// Receives notices worth a warning in the log (e.g. the key file fallback).
using TSecretWarningHandler = std::function<void(const std::string &AText)>;

std::unique_ptr<ISecretProtection> CreateSecretProtection(TSecretWarningHandler AOnWarning);

// Overwrites a buffer that held a secret, in a way the compiler keeps.
void SecureZero(void *AData, std::size_t ASize);

} // namespace platform
