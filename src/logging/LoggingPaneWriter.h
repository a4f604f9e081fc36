#pragma once

#include "common/CommonRunFlag.h"
#include "logging/LoggingWriter.h"

#include <QPointer>

class QPlainTextEdit;

// Shows log records as lines of a plain-text pane. Records come from the
// logger's thread; their lines are handed to the pane's (main) thread. The
// writer stops posting when it is shut down (the logger removes it), and a
// pane that has gone in the meantime is never touched.
//
// Attached with TLogBacklog::Recent the pane starts with what the logger
// logged before it was opened.
class TLogPaneWriter final : public ILogWriter
{
public:
  explicit TLogPaneWriter(QPlainTextEdit *AView);

  void Write(std::span<const TLogRecord> ARecords) override;
  void Write(const TLogRecord &ARecord) override { Write(std::span<const TLogRecord>(&ARecord, 1)); }
  void Shutdown() override { FAlive->SetRunning(false); }

private:
  QPointer<QPlainTextEdit> FView;
  IRunFlagPtr FAlive = TRunFlag::Create(true);
};
