// A small program that pings one loopback address and says how; the tests
// run it as an unprivileged user to check the ICMP fallbacks.
#include "network/NetworkReachability.h"
#include "platform/NetworkProbe.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  const QString host = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("127.0.0.2");
  const platform::TIcmpMethod method = platform::AvailableIcmpMethod();
  const std::int32_t rtt = PingHost(host, 2000);
  std::printf("method=%s rtt=%d\n", platform::IcmpMethodName(method), int(rtt));
  return rtt >= 0 ? 0 : 1;
}
