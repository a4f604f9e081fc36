#pragma once

#include "discovery/DiscoveryBase.h"

// The clients of an SCCM site, read through WMI from the site server.
class TComputerSourceSCCM final : public TComputerSource<TComputerSourceSCCM>
{
public:
  static TSourceID GetSourceID() { return sidSCCM; }
  static QString GetDisplayName();

  // A run with a site code that IsValidSiteCode refuses ends at once with
  // that error; nothing is queried.
  void StartDiscovery() override;

  // The site server; empty for this machine.
  const QString &Server() const { return FServer; }
  void SetServer(const QString &AValue) { FServer = AValue; }
  // Empty for the default "SMS".
  const QString &SiteCode() const { return FSiteCode; }
  void SetSiteCode(const QString &AValue) { FSiteCode = AValue; }
  bool IncludeInactive() const { return FIncludeInactive; }
  void SetIncludeInactive(bool AValue) { FIncludeInactive = AValue; }

  // A site code is three ASCII letters or digits; empty stands for the
  // default. It becomes part of the namespace path, so nothing else passes.
  static bool IsValidSiteCode(const QString &ASiteCode);

private:
  QString FServer;
  QString FSiteCode;
  bool FIncludeInactive = false;
};
