#pragma once

#include "logging/LoggingWriter.h"

#include <vector>

// Passes on only records at or above a minimum level, so that a file can hold
// fewer levels than the logger lets through.
class TFilteredLogWriter : public TLogWriter
{
public:
  TFilteredLogWriter(const ILogWriterPtr &AInnerWriter, TLogLevel AMinLevel);
  TFilteredLogWriter(const std::vector<ILogWriterPtr> &AInnerWriters, TLogLevel AMinLevel);

  using TLogWriter::Write;
  void Write(std::span<const TLogRecord> ARecords) override;
  void Shutdown() override;

  TLogLevel MinLevel();
  void SetMinLevel(TLogLevel ALevel);
  std::vector<ILogWriterPtr> InnerWriters() const { return FInnerWriters; }

private:
  std::vector<ILogWriterPtr> FInnerWriters;
  TLogLevel FMinLevel;
};
