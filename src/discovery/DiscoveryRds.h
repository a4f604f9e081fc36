#pragma once

#include "discovery/DiscoveryBase.h"

#include <functional>

// The session hosts of a Remote Desktop Services connection broker, read through WMI.
class TComputerSourceRDS final : public TComputerSource<TComputerSourceRDS>
{
public:
  static TSourceID GetSourceID() { return sidRDS; }
  static QString GetDisplayName();

  void StartDiscovery() override;

  // The broker; empty for this machine.
  const QString &Server() const { return FServer; }
  void SetServer(const QString &AValue) { FServer = AValue; }
  bool IncludeOffline() const { return FIncludeOffline; }
  void SetIncludeOffline(bool AValue) { FIncludeOffline = AValue; }

  // How a host without a reported state is checked (host, time-out in ms);
  // IsHostReachable unless a test replaces it (none restores it).
  using THostProbe = std::function<bool(const QString &AHost, int ATimeoutMs)>;
  static void SetHostProbeForTesting(THostProbe AProbe);

private:
  QString FServer;
  bool FIncludeOffline = true;
};
