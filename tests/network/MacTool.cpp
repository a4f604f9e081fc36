// Prints the MAC address ResolveMACAddress finds for an address ("" when
// none) and the milliseconds it took: "MAC <text>\nMS <n>".
#include "network/NetworkMacAddress.h"

#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
  if (argc != 2)
    return 2;
  QElapsedTimer timer;
  timer.start();
  const QString mac = ResolveMACAddress(QString::fromUtf8(argv[1]), 2000);
  std::printf("MAC %s\nMS %lld\n", mac.toUtf8().constData(), static_cast<long long>(timer.elapsed()));
  return 0;
}
