#pragma once

#include "delivery/SendMessageController.h"
#include "delivery/SendMessageHistoryRecorder.h"
#include "delivery/SendMessageReport.h"

#include <QObject>

#include <cstdint>
#include <map>
#include <vector>

// How a send ended, as the history records it: cancelled when it was
// stopped, failed when a recipient did not get the message (also one a
// failing worker left untried), sent otherwise.
TSendOutcomeRecord SendOutcomeOf(const TSendMessageCompletion &ACompletion,
                                 const TSendMessageReport::TCounters &ACounters);

// The one way a message is sent, from the window and from the command line
// alike: logs the send line, starts the controller, logs every result and
// the summary, and tells every listener through its signals. Results and the
// completion come on the controller's thread (the main thread), each result
// before its send's completion.
class TSendMessageService : public QObject
{
  Q_OBJECT

public:
  // The service drives AController, which must outlive it, and takes over
  // its result and completion handlers.
  explicit TSendMessageService(TSendMessageController &AController, QObject *AParent = nullptr);
  ~TSendMessageService() override;
  TSendMessageService(const TSendMessageService &) = delete;
  TSendMessageService &operator=(const TSendMessageService &) = delete;

  // Logs the send line, starts the send and records it in the history;
  // returns its id (0 for an empty list, which neither logs nor starts
  // anything). AAsTyped is the message as the user wrote it, for the
  // history; without it the history gets the first job's texts.
  std::int64_t Send(const std::vector<TSendMessageJob> &AJobs, const TSentMessage *AAsTyped = nullptr);
  // Where sends are recorded, with their outcome when they end; none (the
  // default) records nothing. The recorder must outlive the service or be
  // taken back first. A send recorded and still running when its recorder
  // is taken back (the window closes, which stops it) is recorded as
  // cancelled with what it had delivered so far.
  void SetHistoryRecorder(IMessageHistoryRecorder *ARecorder);
  IMessageHistoryRecorder *HistoryRecorder() const { return FHistoryRecorder; }
  // As the window's Stop command: no new delivery starts, those under way finish and are reported.
  void Stop();
  bool IsRunning() const;
  TSendMessageController &Controller() const { return FController; }

signals:
  // A send has started. The message history listens here, so a send from the
  // command line is recorded as one from the window is.
  void Started(std::int64_t ASendId, const std::vector<TSendMessageJob> &AJobs);
  // One recipient's result, already logged.
  void ItemResult(const TSendMessageResult &AResult);
  // A send has ended, its summary already logged; ACounters are that send's.
  void Completed(const TSendMessageCompletion &ACompletion, const TSendMessageReport::TCounters &ACounters);

private:
  // The one place a send reaches the message history.
  void RecordInHistory(std::int64_t ASendId, const std::vector<TSendMessageJob> &AJobs, const TSentMessage *AAsTyped);
  void RecordOutcome(std::int64_t ASendId, const TSendOutcomeRecord &AOutcome);

  TSendMessageController &FController;
  TSendMessageReport FReport;
  IMessageHistoryRecorder *FHistoryRecorder = nullptr;
  // Sends recorded in the history whose outcome is not yet: id to recipients.
  std::map<std::int64_t, int> FRecordedSends;
};
