#pragma once

#include "logging/LoggingWriter.h"

#include <QString>

#include <cstdio>

// Writes the records of one category to a C stream (standard error for a
// command-line send), one line each in the log's text form.
class TConsoleLogWriter : public TLogWriter
{
public:
  TConsoleLogWriter(FILE *AStream, const QString &ACategory) : FStream(AStream), FCategory(ACategory) {}

  using TLogWriter::Write;
  void Write(std::span<const TLogRecord> ARecords) override
  {
    for (const TLogRecord &record : ARecords) {
      if (!FCategory.isEmpty() && record.FCategory != FCategory)
        continue;
      const QByteArray line = (record.ToString() + u'\n').toUtf8();
      std::fwrite(line.constData(), 1, size_t(line.size()), FStream);
    }
    std::fflush(FStream);
  }

private:
  FILE *FStream;
  QString FCategory;
};
