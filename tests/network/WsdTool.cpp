// Runs one WS-Discovery round on every local interface and prints each
// computer found as "FOUND name|group|kind|address" (kind: domain or
// workgroup); the peer script compares them with what its peers announce.
#include "network/NetworkWsDiscovery.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  TWsdOptions options;
  if (argc > 1)
    options.ProbeTimeMs = QByteArray(argv[1]).toInt();
  DiscoverWsdComputers(
    options,
    [](const TWsdComputer &AComputer) {
      std::printf("FOUND %s|%s|%s|%s\n", qPrintable(AComputer.Name), qPrintable(AComputer.Group),
                  AComputer.IsDomain ? "domain" : "workgroup", qPrintable(AComputer.Address));
      std::fflush(stdout);
    },
    [] { return false; });
  return 0;
}
