// Runs one IP range scan as the wizard would and prints what it found:
//   discovery_range_tool START STOP [--check none|ping|tcp:PORT] [--timeout MS] [--resolve]
// Output: one "FOUND <address> <name>" line per computer, sorted by address,
// then "ERROR <text>" when the run failed and "MS <elapsed>" last.
#include "common/CommonTasks.h"
#include "discovery/DiscoveryIPRange.h"
#include "network/NetworkIPv4.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: %s START STOP [--check none|ping|tcp:PORT] [--timeout MS] [--resolve]\n", argv[0]);
    return 2;
  }
  auto source = MakeComputerSource<TComputerSourceIPRange>();
  source->StartIP = args[1];
  source->StopIP = args[2];
  source->ResolveNames = false;
  source->GroupNaming = gnNone;
  for (int i = 3; i < args.size(); ++i) {
    if (args[i] == u"--resolve"_s)
      source->ResolveNames = true;
    else if (args[i] == u"--timeout"_s && i + 1 < args.size())
      source->SetCheckTimeout(args[++i].toInt());
    else if (args[i] == u"--check"_s && i + 1 < args.size()) {
      const QString check = args[++i];
      if (check == u"none"_s)
        source->SetCheckState(cstNone);
      else if (check.startsWith(u"tcp:"_s)) {
        source->SetCheckState(cstTCPConnect);
        source->SetCheckTCPPort(check.mid(4).toInt());
      } else
        source->SetCheckState(cstPing);
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", qPrintable(args[i]));
      return 2;
    }
  }
  std::vector<std::pair<std::uint32_t, QString>> found;
  QString error;
  source->SetOnComputerDiscovered([&found](TComputerSourceBase &, const TDiscoveredComputer &AComputer) {
    found.emplace_back(IPv4ToUInt32(AComputer.Name), AComputer.Name + u' ' + AComputer.Description);
  });
  source->SetOnComplete([&](TComputerSourceBase &, std::int32_t, const QString &AError) {
    error = AError;
    app.quit();
  });
  QElapsedTimer timer;
  timer.start();
  QTimer::singleShot(0, &app, [&] { source->StartDiscovery(); });
  app.exec();
  const qint64 elapsed = timer.elapsed();
  std::sort(found.begin(), found.end());
  for (const auto &entry : found)
    std::printf("FOUND %s\n", qPrintable(entry.second.trimmed()));
  if (!error.isEmpty())
    std::printf("ERROR %s\n", qPrintable(error));
  std::printf("MS %lld\n", static_cast<long long>(elapsed));
  const int status = error.isEmpty() ? 0 : 1;
  // Probes still finishing on the pool must not outlive the source and the
  // application they report to: ended as the program ends.
  CancelBackgroundWork();
  if (!WaitForBackgroundTasks(10000)) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
