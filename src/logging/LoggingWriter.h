#pragma once

#include "logging/LoggingRecord.h"

#include <atomic>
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
  TLogWriter() = default;
  ~TLogWriter() override { FStopped = true; }

  using ILogWriter::Write;
  void Write(const TLogRecord &ARecord) final { Write(std::span<const TLogRecord>(&ARecord, 1)); }
  void Shutdown() override { FStopped = true; }

protected:
  std::mutex FLock;
  // Set once by Shutdown: the writer takes no more records.
  std::atomic<bool> FStopped{false};
};
