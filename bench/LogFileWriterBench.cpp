// Throughput of the application log into a CSV file: records logged from
// several threads through the logger, its writer thread and a filtered file
// writer at debug level, against writing the same lines with a plain
// buffered fwrite loop.
//
//   bench_log_file_writer [records=1000000] [threads=4]
// PIGEONPOST_BENCH_TINY=1 runs it once on 10 000 records.
#include "logging/LoggingLogger.h"
#include "logging/LoggingWriterFiles.h"
#include "logging/LoggingWriterFilter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Wall-clock seconds since AStart, read from the steady clock so that changes to the system clock
// do not skew the figures.
double Seconds(std::chrono::steady_clock::time_point AStart)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

// Totals over all CSV files found in the log folder.
struct TFolderCount
{
  std::int64_t Bytes = 0;
  std::int64_t Rows = 0;
};

// Sums the size and the newline count of every *.csv file in AFolder and subtracts one header line
// per file. Files that cannot be opened are skipped. Each file is read in 1 MiB chunks, so memory
// use does not grow with file size. Example: a header plus three records gives four newlines, so
// three rows.
TFolderCount CountRows(const QString &AFolder)
{
  TFolderCount count;
  for (const QFileInfo &info : QDir(AFolder).entryInfoList({u"*.csv"_s}, QDir::Files)) {
    QFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly))
      continue;
    count.Bytes += info.size();
    // Every line but the header is a record; messages here hold no line breaks.
    std::int64_t lines = 0;
    while (!file.atEnd()) {
      const QByteArray chunk = file.read(1 << 20);
      lines += chunk.count('\n');
    }
    count.Rows += lines - 1;
  }
  return count;
}

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  const bool tiny = qEnvironmentVariableIntValue("PIGEONPOST_BENCH_TINY") == 1;
  // Records below 1, or text that atoi reads as 0, become 1.
  const int records = argc > 1 ? std::max(1, std::atoi(argv[1])) : tiny ? 10000 : 1000000;
  const int threads = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 64) : 4;
  // The total rounds down to a multiple of the thread count. For example, 1000001 records on 4
  // threads gives 250000 each and a total of 1000000, which is the figure the row check compares
  // against.
  const int perThread = records / threads;
  const int total = perThread * threads;

  QTemporaryDir dir;
  const QString logFolder = dir.filePath(u"Logs"_s);
  double loggerSeconds = 0;
  {
    TLogger logger;
    logger.SetMinLevel(llDebug);
    auto file = std::make_shared<TFileLogWriter>(logFolder, 1000, 100, u"bench"_s, lffCSV);
    logger.AddWriter(std::make_shared<TFilteredLogWriter>(file, llDebug));
    // The timing covers the logging threads and the wait for the writer to drain, but not the
    // writer setup.
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&logger, t, perThread] {
        for (int i = 0; i < perThread; ++i)
          logger.Debug(u"Bench"_s, u"Record %d from thread %d: sending to PC-%d done"_s, i, t, i % 500);
      });
    for (auto &worker : workers)
      worker.join();
    // A drain that times out is only reported. Its unwritten records then show up as lost rows and
    // in the time.
    if (!logger.WaitUntilIdle(600000))
      std::fprintf(stderr, "logger did not drain\n");
    loggerSeconds = Seconds(start);
  }
  const TFolderCount written = CountRows(logFolder);

  // The same lines with snprintf and fwrite on one thread.
  const QByteArray plainPath = QFile::encodeName(dir.filePath(u"plain.csv"_s));
  // This timing includes opening and closing the file.
  const auto plainStart = std::chrono::steady_clock::now();
  {
    std::FILE *plain = std::fopen(plainPath.constData(), "wb");
    if (!plain)
      return 1;
    char line[256];
    std::fputs("\xEF\xBB\xBFTimestamp,Level,Category,Message\r\n", plain);
    for (int t = 0; t < threads; ++t)
      for (int i = 0; i < perThread; ++i) {
        // The fixed timestamp keeps each line the same shape as the logger's CSV rows. Each line
        // fits in the 256-byte buffer, so n is the number of bytes to write.
        const int n = std::snprintf(line, sizeof line,
                                    "\"2026-12-13 12:34:56.789\",\"DEBUG\",\"Bench\",\"Record %d from thread %d: "
                                    "sending to PC-%d done\"\r\n",
                                    i, t, i % 500);
        std::fwrite(line, 1, size_t(n), plain);
      }
    std::fclose(plain);
  }
  const double plainSeconds = Seconds(plainStart);

  std::printf("records logged:       %d from %d threads\n", total, threads);
  std::printf("records in the files: %lld (lost: %lld)\n", static_cast<long long>(written.Rows),
              static_cast<long long>(total - written.Rows));
  std::printf("logger + CSV file:    %.3f s, %.0f records/s\n", loggerSeconds, total / loggerSeconds);
  // The floor of 1 avoids a division by zero when no rows were counted.
  std::printf("bytes per record:     %.1f\n", double(written.Bytes) / double(std::max<std::int64_t>(1, written.Rows)));
  std::printf("plain fwrite loop:    %.3f s, %.0f records/s\n", plainSeconds, total / plainSeconds);
  std::printf("logger / fwrite time: %.2f\n", loggerSeconds / plainSeconds);
  // Exit code 2 means the files hold a different number of rows than were logged.
  return written.Rows == total ? 0 : 2;
}
