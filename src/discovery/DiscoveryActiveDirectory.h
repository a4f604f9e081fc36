#pragma once

#include "discovery/DiscoveryBase.h"
#include "platform/DirectoryLookup.h"

#include <functional>
#include <memory>

// The computer accounts of an Active Directory domain: the RootDSE's default
// naming context, then "(&(objectCategory=computer)(objectClass=computer))"
// in pages, referrals not followed. On Windows through the directory
// services under the user's logon; elsewhere over LDAP with the user's
// Kerberos ticket, or LDAPS (certificate verified) with a user and password.
// Disabled accounts (userAccountControl bit 2) are left out unless asked for,
// and then carry "[Disabled] " before their description.

struct TActiveDirectorySettings
{
  bool IncludeDisabled = false;
  // Empty: the domain this machine belongs to.
  QString Server;
  bool UseTls = false;
  QString CACertFile;
  // With a user the bind is a simple one, allowed over LDAPS only; without,
  // the logon's Kerberos ticket (or the Windows logon) is used.
  QString BindUser;
  QString BindPassword; // kept in memory for the run only; never logged
};

class TComputerSourceActiveDirectory : public TComputerSource<TComputerSourceActiveDirectory>
{
public:
  static TSourceID GetSourceID() { return sidActiveDirectory; }
  static QString GetDisplayName();

  bool IncludeDisabled() const { return FSettings.IncludeDisabled; }
  void SetIncludeDisabled(bool AValue) { FSettings.IncludeDisabled = AValue; }
  const TActiveDirectorySettings &Settings() const { return FSettings; }
  void SetSettings(const TActiveDirectorySettings &AValue) { FSettings = AValue; }

  void StartDiscovery() override;

  // A stand-in directory for tests (null restores the platform's).
  using TDirectoryFactory = std::function<std::unique_ptr<platform::IComputerDirectory>()>;
  static void SetDirectoryForTesting(TDirectoryFactory AFactory);

private:
  TActiveDirectorySettings FSettings;
};

void RegisterActiveDirectorySource();
