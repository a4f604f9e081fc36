#pragma once

#include "discovery/DiscoveryBase.h"

// The virtual machines of a Hyper-V host, read through WMI.
class TComputerSourceHyperV final : public TComputerSource<TComputerSourceHyperV>
{
public:
  static TSourceID GetSourceID() { return sidHyperV; }
  // The product's name, the same in every language.
  static QString GetDisplayName();

  void StartDiscovery() override;

  // The host; empty for this machine.
  const QString &Server() const { return FServer; }
  void SetServer(const QString &AValue) { FServer = AValue; }
  // Also machines that are not running.
  bool IncludeOff() const { return FIncludeOff; }
  void SetIncludeOff(bool AValue) { FIncludeOff = AValue; }

private:
  QString FServer;
  bool FIncludeOff = true;
};
