// Timed driver for the computer-list files. One operation per process, so
// that the caller can read that operation's peak memory from wait4:
//   bench_computerlist generate DIR        writes list.{json,xml,rhf,txt}
//   bench_computerlist load FILE           reads FILE (best of 3); prints
//                                          seconds and the computers read
//   bench_computerlist save EXT DIR        builds the list and saves it (best of 3)
// Times are the process's CPU time (the machine may be busy with others).
// With PIGEONPOST_BENCH_TINY=1 the list has 2 groups of 5 computers (a run
// that only shows that everything still works).
//   bench_computerlist deep FILE MB        writes an XML list of MB megabytes
//                                          of nested unknown elements inside a
//                                          computer, then reads it once: its
//                                          peak memory stays that of a small file
// With PIGEONPOST_BENCH_TINY the list is 10 groups of 10.
#include "BenchTiny.h"
#include "computerlist/ComputerListSerializers.h"
#include "logging/LoggingLogger.h"

#include <QDir>
#include <QFile>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

const int Groups = BenchTiny() ? 10 : 1000;
const int PerGroup = BenchTiny() ? 10 : 100;

std::unique_ptr<TComputerList> BuildList()
{
  auto list = std::make_unique<TComputerList>();
  for (int g = 0; g < Groups; ++g) {
    auto *group = list->AddChild(
      std::make_unique<TGroupObject>(u"Site %1"_s.arg(g, 4, 10, QChar(u'0')), u"Branch office number %1"_s.arg(g)));
    group->SetExpanded(g % 2 == 0);
    for (int c = 0; c < PerGroup; ++c) {
      auto *computer = group->AddChild(std::make_unique<TComputerObject>(
        u"WS-%1-%2"_s.arg(g, 4, 10, QChar(u'0')).arg(c, 3, 10, QChar(u'0')), u"Workstation of user %1"_s.arg(c)));
      computer->SetChecked(c % 3 == 0);
      if (c % 10 == 0)
        computer->SetNotes(u"Second floor\r\nRoom %1"_s.arg(c));
      computer->SetFavorite(c % 25 == 0);
    }
  }
  return list;
}

double CpuNow()
{
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double Seconds(double AStart) { return CpuNow() - AStart; }

} // namespace

int main(int argc, char **argv)
{
  RegisterComputerListSerializers();
  if (argc == 3 && std::strcmp(argv[1], "generate") == 0) {
    const QDir dir(QString::fromLocal8Bit(argv[2]));
    const auto list = BuildList();
    for (const QString &extension : {u".json"_s, u".xml"_s, u".rhf"_s, u".txt"_s}) {
      const QString file = dir.filePath(u"list"_s + extension);
      TComputerListSerializerFactory::CreateSerializerByExtension(file)->SaveToFile(list.get(), file, false);
    }
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "load") == 0) {
    const QString file = QString::fromLocal8Bit(argv[2]);
    double best = 1e9;
    int computers = 0;
    for (int run = 0; run < 3; ++run) {
      TComputerList list;
      const double start = CpuNow();
      TComputerListSerializerFactory::CreateSerializerByExtension(file)->LoadFromFile(&list, file, false);
      best = std::min(best, Seconds(start));
      computers = list.ComputerCount();
    }
    std::printf("%.4f %d\n", best, computers);
    return computers == Groups * PerGroup ? 0 : 1;
  }
  if (argc == 4 && std::strcmp(argv[1], "save") == 0) {
    const QString file = QDir(QString::fromLocal8Bit(argv[3])).filePath(u"saved"_s + QString::fromLocal8Bit(argv[2]));
    const auto list = BuildList();
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
      const double start = CpuNow();
      TComputerListSerializerFactory::CreateSerializerByExtension(file)->SaveToFile(list.get(), file, false);
      best = std::min(best, Seconds(start));
    }
    std::printf("%.4f %d\n", best, list->ComputerCount());
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "deep") == 0) {
    const QString file = QString::fromLocal8Bit(argv[2]);
    const qsizetype levels = qsizetype(std::atoi(argv[3])) * 1024 * 1024 / 7;
    {
      QFile out(file);
      if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 2;
      out.write("<ComputerList><Computer Name=\"PC\">");
      out.write(QByteArray("<x a=\"\">").repeated(levels / 2));
      out.write(QByteArray("</x>").repeated(levels / 2));
      out.write("</Computer></ComputerList>");
    }
    TComputerList list;
    const double start = CpuNow();
    QString outcome = u"loaded"_s;
    try {
      TComputerListSerializerFactory::CreateSerializerByExtension(file)->LoadFromFile(&list, file, false);
    } catch (const std::exception &e) {
      outcome = QString::fromUtf8(e.what());
    }
    std::printf("%.4f %s\n", Seconds(start), qPrintable(outcome));
    return 0;
  }
  std::fprintf(stderr, "usage: bench_computerlist generate DIR | load FILE | save EXT DIR | deep FILE MB\n");
  return 2;
}
