// The tree over a large list, offscreen: 100 000 computers in 1 000 groups.
// Figures: time to show the loaded list, to apply a filter, to tick all; and
// a status check over 1 000 loopback addresses (half listening) against the
// ideal hosts / workers x one check's time.
#include "common/CommonTasks.h"
#include "computerlist/ComputerListController.h"
#include "computerlist/ComputerListDialogs.h"
#include "computerlist/ComputerListTreeView.h"
#include "logging/LoggingLogger.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<TComputerListController> MakeController()
{
  TComputerListOptions options;
  options.SortOnlineFirst = true;
  TComputerListManager::GetInstance()->ApplyOptions(options);
  auto controller = std::make_unique<TComputerListController>(std::make_shared<TComputerListWidgetPrompts>(), true, false);
  controller->BeginBatchUpdate();
  for (int g = 0; g < 1000; ++g) {
    TGroupObject *group = controller->AddGroupObject(u"Group %1"_s.arg(g), QString(), nullptr);
    group->SetExpanded(g < 3);
    for (int c = 0; c < 100; ++c)
      controller->AddComputerObject(u"host-%1-%2"_s.arg(g).arg(c), u"desk %1"_s.arg(c), group);
  }
  controller->EndBatchUpdate();
  return controller;
}

void BM_ShowLoadedList(benchmark::State &AState)
{
  auto controller = MakeController();
  for (auto _ : AState) {
    TComputerListTreeView view;
    view.resize(400, 800);
    view.SetItemModel(controller->ItemModel());
    view.show();
    view.grab(); // one full paint
    QApplication::processEvents();
  }
}
BENCHMARK(BM_ShowLoadedList)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ApplyFilter(benchmark::State &AState)
{
  auto controller = MakeController();
  TComputerListTreeView view;
  view.resize(400, 800);
  view.SetItemModel(controller->ItemModel());
  view.show();
  int i = 0;
  for (auto _ : AState) {
    controller->SetFilterText(i++ % 2 ? u"host-5"_s : u"host-77-1"_s);
    view.grab();
  }
}
BENCHMARK(BM_ApplyFilter)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_TickAll(benchmark::State &AState)
{
  auto controller = MakeController();
  TComputerListTreeView view;
  view.resize(400, 800);
  view.SetItemModel(controller->ItemModel());
  view.show();
  int i = 0;
  for (auto _ : AState) {
    if (i++ % 2)
      controller->UncheckAll();
    else
      controller->CheckAll();
    view.grab();
  }
}
BENCHMARK(BM_TickAll)->Unit(benchmark::kMillisecond)->Iterations(10);

// 500 listeners on 127.0.1.1..127.0.1.250 and 127.0.2.1..250 (one port);
// the other 500 addresses refuse.
void BM_StatusCheck1000(benchmark::State &AState)
{
  std::vector<int> fds;
  std::uint16_t port = 0;
  for (int i = 0; i < 500; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl((127u << 24) | ((1u + i / 250) << 8) | (1u + i % 250));
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
      AState.SkipWithError("cannot listen on loopback");
      return;
    }
    if (port == 0) {
      socklen_t len = sizeof addr;
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
      port = ntohs(addr.sin_port);
    }
    fds.push_back(fd);
  }
  TComputerListOptions options;
  TComputerListManager::GetInstance()->ApplyOptions(options);
  TComputerListController controller(std::make_shared<TComputerListWidgetPrompts>(), true, false);
  QStringList names;
  for (int i = 0; i < 1000; ++i) {
    const std::uint32_t host = i < 500 ? ((1u + i / 250) << 8) | (1u + i % 250)
                                       : ((3u + (i - 500) / 250) << 8) | (1u + (i - 500) % 250);
    names.append(u"127.%1.%2"_s.arg(host >> 8).arg(host & 0xFF));
    controller.AddComputerObject(names.back(), QString(), nullptr);
  }
  controller.SetCheckState(cstTCPConnect);
  controller.SetCheckTCPPort(port);
  controller.SetCheckTimeout(1000);
  // One check's own time, measured one after another over a sample.
  QElapsedTimer one;
  one.start();
  for (int i = 0; i < 100; ++i)
    CheckHostState(names[i * 10], cstTCPConnect, 1000, port);
  const double singleMs = double(one.nsecsElapsed()) / 1e6 / 100;
  const int workers = std::min(ApplicationThreadPool().maxThreadCount(), 1000);
  double lastMs = 0;
  for (auto _ : AState) {
    QElapsedTimer timer;
    timer.start();
    controller.Update();
    QDeadlineTimer deadline(30000);
    while ((controller.PendingStatusChecks() > 0) && !deadline.hasExpired())
      QThread::usleep(200);
    QApplication::sendPostedEvents();
    lastMs = double(timer.nsecsElapsed()) / 1e6;
  }
  const double idealMs = 1000.0 / workers * singleMs;
  AState.counters["single_check_ms"] = singleMs;
  AState.counters["workers"] = workers;
  AState.counters["measured_ms"] = lastMs;
  AState.counters["ideal_ms"] = idealMs;
  AState.counters["ratio"] = lastMs / idealMs;
  for (int fd : fds)
    ::close(fd);
}
BENCHMARK(BM_StatusCheck1000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  InitGlobalLogger();
  int result = 0;
  {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  FinalizeGlobalLogger();
  return result;
}
