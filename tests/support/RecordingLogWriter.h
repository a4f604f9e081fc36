/*
 * Keeps every log record it is handed in one vector behind a mutex, so a test can read back or
 * clear what was logged from any thread.
 */
#pragma once

#include "logging/LoggingWriter.h"

#include <mutex>
#include <vector>

// Keeps a copy of every record it is given.
class TRecordingLogWriter : public TLogWriter
{
public:
  using TLogWriter::Write;
  void Write(std::span<const TLogRecord> ARecords) override
  {
    std::lock_guard lock(FRecordsLock);
    FRecords.insert(FRecords.end(), ARecords.begin(), ARecords.end());
  }
  std::vector<TLogRecord> Records() const
  {
    std::lock_guard lock(FRecordsLock);
    // Returns a copy, so the caller can inspect it while other threads keep writing.
    return FRecords;
  }
  void Clear()
  {
    std::lock_guard lock(FRecordsLock);
    FRecords.clear();
  }
  bool ShutdownCalled() const { return FStopped.load(); }

private:
  mutable std::mutex FRecordsLock;
  std::vector<TLogRecord> FRecords;
};
