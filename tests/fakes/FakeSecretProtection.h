/*
 * Imitates password sealing. Protect writes the current user name, a zero byte, and then each data
 * byte XORed with 0x5A. Unprotect checks that prefix against the current user and XORs the rest
 * back. Calling SetUser between the two makes Unprotect fail, and SetFailProtect makes Protect
 * fail. Every call is counted under one mutex, failed calls included.
 */
#pragma once

#include "platform/SecretProtection.h"

#include <mutex>
#include <string>

// A scripted stand-in for the platform's password protection: sealing tags
// the data with the current "user" and scrambles it, so a test can switch
// users, see what was sealed, and make either direction fail.
class TFakeSecretProtection : public platform::ISecretProtection
{
public:
  void SetUser(const std::string &AUser)
  {
    std::lock_guard lock(FLock);
    FUser = AUser;
  }
  void SetFailProtect(bool AValue)
  {
    std::lock_guard lock(FLock);
    FFailProtect = AValue;
  }
  int ProtectCalls() const
  {
    std::lock_guard lock(FLock);
    return FProtectCalls;
  }
  int UnprotectCalls() const
  {
    std::lock_guard lock(FLock);
    return FUnprotectCalls;
  }

  bool Protect(const std::vector<std::uint8_t> &AData, std::vector<std::uint8_t> &AProtected,
               std::string &AError) override
  {
    std::lock_guard lock(FLock);
    ++FProtectCalls;
    if (FFailProtect) {
      AError = "scripted failure";
      return false;
    }
    AProtected.assign(FUser.begin(), FUser.end());
    AProtected.push_back(0);
    for (const std::uint8_t b : AData)
      AProtected.push_back(std::uint8_t(b ^ 0x5A));
    return true;
  }

  bool Unprotect(const std::vector<std::uint8_t> &AProtected, std::vector<std::uint8_t> &AData,
                 std::string &AError) override
  {
    std::lock_guard lock(FLock);
    ++FUnprotectCalls;
    const std::string prefix(FUser.begin(), FUser.end());
    // The size test also guards the index of the zero byte. With user "ab", sealing {0x01} gives
    // 'a','b',0,0x5B. Under another user, the prefix or its zero byte does not match.
    if (AProtected.size() <= prefix.size() || !std::equal(prefix.begin(), prefix.end(), AProtected.begin()) ||
        AProtected[prefix.size()] != 0) {
      AError = "sealed by another user";
      return false;
    }
    // Output is cleared only after the checks, so a failed call leaves AData as it was.
    AData.clear();
    for (size_t i = prefix.size() + 1; i < AProtected.size(); ++i)
      AData.push_back(std::uint8_t(AProtected[i] ^ 0x5A));
    return true;
  }

private:
  mutable std::mutex FLock;
  // Tests that never call SetUser still seal and unseal under this default user.
  std::string FUser = "alice";
  bool FFailProtect = false;
  int FProtectCalls = 0;
  int FUnprotectCalls = 0;
};
