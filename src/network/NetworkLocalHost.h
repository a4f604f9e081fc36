#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// Facts about the local machine (names, IPv4 addresses and subnets), kept
// current by an address-change watcher. Both the resolver and the LAN name
// queries read them, so they live apart from either. Safe from any thread.

struct TNetworkInterface
{
  QString IP;
  QString Mask;
  std::uint32_t Network = 0; // IP AND mask, host order
  std::uint32_t MaskBits = 0; // the mask, host order
};

struct TLocalHostInfo
{
  QString ComputerName;
  QString UserName;
  QStringList IPAddresses;
  QList<TNetworkInterface> Interfaces;
  bool Initialized = false;
};

TLocalHostInfo GetLocalHostInfo();
QString GetLocalComputerName();
QString GetLocalUserName();
// One of the local IPv4 addresses, "127.0.0.1" or "::1" (ASCII case ignored).
bool IsLocalAddress(const QString &AAddress);
// In the subnet of one of the local interfaces; remembered per address until
// the next address change.
bool IsOnLocalSubnet(const QString &AAddress);
// Forgets the local facts so that the next query reads them again (the
// address-change watcher calls this).
void InvalidateLocalHostInfo();
