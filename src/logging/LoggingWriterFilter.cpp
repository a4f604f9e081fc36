#include "logging/LoggingWriterFilter.h"

TFilteredLogWriter::TFilteredLogWriter(const ILogWriterPtr &AInnerWriter, TLogLevel AMinLevel)
  : TFilteredLogWriter(std::vector<ILogWriterPtr>{AInnerWriter}, AMinLevel)
{}

TFilteredLogWriter::TFilteredLogWriter(const std::vector<ILogWriterPtr> &AInnerWriters, TLogLevel AMinLevel)
  : FMinLevel(AMinLevel)
{
  for (const auto &writer : AInnerWriters)
    if (writer)
      FInnerWriters.push_back(writer);
}

TLogLevel TFilteredLogWriter::MinLevel()
{
  std::lock_guard lock(FLock);
  return FMinLevel;
}

void TFilteredLogWriter::SetMinLevel(TLogLevel ALevel)
{
  std::lock_guard lock(FLock);
  FMinLevel = ALevel;
}

void TFilteredLogWriter::Write(std::span<const TLogRecord> ARecords)
{
  if (ARecords.empty() || FStopped.load())
    return;
  const TLogLevel minLevel = MinLevel();
  // Most batches pass whole or not at all: hand on the caller's records
  // without copying when nothing is filtered out.
  size_t kept = 0;
  for (const TLogRecord &record : ARecords)
    if (record.FLevel >= minLevel)
      ++kept;
  if (kept == 0)
    return;
  std::vector<TLogRecord> copies;
  std::span<const TLogRecord> batch = ARecords;
  if (kept != ARecords.size()) {
    copies.reserve(kept);
    for (const TLogRecord &record : ARecords)
      if (record.FLevel >= minLevel)
        copies.push_back(record);
    batch = copies;
  }
  for (const auto &writer : FInnerWriters) {
    try {
      writer->Write(batch);
    } catch (...) {
      // A failing destination (a full disk) must never disturb the program.
    }
  }
}

void TFilteredLogWriter::Shutdown()
{
  if (FStopped.load())
    return;
  TLogWriter::Shutdown();
  for (const auto &writer : FInnerWriters)
    writer->Shutdown();
}
