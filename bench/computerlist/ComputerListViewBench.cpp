// The tree over a large list, offscreen: 100 000 computers in 1 000 groups.
// Figures: time to show the loaded list, to apply a filter, to tick all.
// A keystroke in the filter box should take at most 50 ms whatever it
// matches; BM_FilterMatchingEverything prints its ratio to that goal.
// With PIGEONPOST_BENCH_TINY=1 the list has 10 groups of 10 computers.
// The status check over 1 000 hosts is bench_statuscheck.
#include "BenchTiny.h"
#include "computerlist/ComputerListController.h"
#include "computerlist/ComputerListDialogs.h"
#include "computerlist/ComputerListTreeView.h"
#include "logging/LoggingLogger.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <ctime>

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<TComputerListController> MakeController()
{
  TComputerListOptions options;
  options.SortOnlineFirst = true;
  TComputerListManager::GetInstance()->ApplyOptions(options);
  auto controller =
    std::make_unique<TComputerListController>(std::make_shared<TComputerListWidgetPrompts>(), true, false);
  const int groups = BenchTiny() ? 10 : 1000;
  const int perGroup = BenchTiny() ? 10 : 100;
  controller->BeginBatchUpdate();
  for (int g = 0; g < groups; ++g) {
    TGroupObject *group = controller->AddGroupObject(u"Group %1"_s.arg(g), QString(), nullptr);
    group->SetExpanded(g < 3);
    for (int c = 0; c < perGroup; ++c)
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

// Every keystroke of "host" matches every computer: every group opens and
// every row is sorted and painted.
void BM_FilterMatchingEverything(benchmark::State &AState)
{
  auto controller = MakeController();
  TComputerListTreeView view;
  view.resize(400, 800);
  view.SetItemModel(controller->ItemModel());
  view.show();
  int i = 0;
  const auto cpu = [] {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
  };
  const double start = cpu();
  for (auto _ : AState) {
    controller->SetFilterText(i++ % 2 ? u"hos"_s : u"host"_s);
    view.grab();
  }
  AState.counters["ratio_to_50ms"] = (cpu() - start) / double(AState.iterations()) / 0.050;
}
BENCHMARK(BM_FilterMatchingEverything)->Unit(benchmark::kMillisecond)->Iterations(10);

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
