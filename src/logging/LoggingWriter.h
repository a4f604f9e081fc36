#pragma once

#include "common/CommonCancellation.h"
#include "logging/LoggingRecord.h"

#include <memory>
#include <mutex>
#include <span>

// A log destination. All writers of a logger are called from its one writer
// thread; a writer needs locks only against its own background work.
class ILogWriter
{
public:
  virtual ~ILogWriter() = default;
  // The records stay owned by the caller.
  virtual void Write(std::span<const TLogRecord> ARecords) = 0;
  virtual void Write(const TLogRecord &ARecord) = 0;
  // Stop accepting work and release background activity.
  virtual void Shutdown() = 0;
};
using ILogWriterPtr = std::shared_ptr<ILogWriter>;

class TLogWriter : public ILogWriter
{
public:
  TLogWriter() : FDestroyTokenSource(TCancellationTokenSource::Create()) {}
  ~TLogWriter() override { FDestroyTokenSource->Cancel(); }

  using ILogWriter::Write;
  void Write(const TLogRecord &ARecord) final { Write(std::span<const TLogRecord>(&ARecord, 1)); }
  void Shutdown() override { FDestroyTokenSource->Cancel(); }

protected:
  std::mutex FLock;
  ICancellationTokenSourcePtr FDestroyTokenSource;
};
