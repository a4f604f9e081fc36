#pragma once

#include "common/CommonCancellation.h"
#include "delivery/SendMessageOptions.h"
#include "common/CommonRunFlag.h"
#include "delivery/SendMessageTypes.h"
#include "network/NetworkReachability.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One recipient of a send.
struct TSendMessageJob
{
  QString ComputerName;
  QString MessageTitle;
  QString MessageBody;
  std::uint32_t MessageType = 0;
  std::uint32_t MessageTimeOut = 0;
  TSessionScope Scope = ssAllSessions;
};

// Result codes of one recipient.
enum : std::int32_t
{
  srDelivered = 0,
  srFailed = -1,
  srAddressNotFound = -2,
  srNotReachable = -3,
  srCancelled = -4,
};

struct TSendMessageResult
{
  QString ComputerName;
  std::int32_t ErrorCode = srDelivered;
  QString ErrorMessage;
  // Which send the result belongs to (sends may overlap when one replaces another).
  std::int64_t SendId = 0;
};

// What the completion of one send reports. It is posted after the last
// result of its send, and the running flag is cleared only after it is posted.
struct TSendMessageCompletion
{
  bool Cancelled = false;
  std::int64_t SendId = 0;
  int JobCount = 0;
  // Results posted to the main thread (every job that was checked or delivered).
  int ResultCount = 0;
  // Jobs not started, or not delivered, because the send was stopped.
  int SkippedCount = 0;
};

using TSendMessageItemResultEvent = std::function<void(const TSendMessageResult &)>;
using TSendMessageCompletedEvent = std::function<void(const TSendMessageCompletion &)>;

// The network and session operations one job goes through; replaceable for tests.
struct TSendMessageBackend
{
  std::function<QString(const QString &AName)> ResolveHostToIP;
  std::function<bool(const QString &AName, int ATimeoutMs)> IsHostReachable;
  std::function<bool(const QString &AName, int APort, int ATimeoutMs)> IsPortOpen;
  // Raises on failure; its text becomes the result's message. AAddress is
  // what the job's look-up found (the name itself for a dotted address,
  // empty when none was found), so the delivery never looks it up again.
  std::function<void(const TSendMessageJob &AJob, const QString &AAddress)> SendMessageToServer;

  static TSendMessageBackend Default();
};

// Drives one send over many recipients on the application's thread pool:
// up to MaxThreads workers take jobs in list order; each job is resolved,
// checked and delivered; results and the completion come back on the thread
// that owns the controller (the main thread).
class TSendMessageController
{
public:
  explicit TSendMessageController(TSendMessageBackend ABackend = TSendMessageBackend::Default());
  ~TSendMessageController();
  TSendMessageController(const TSendMessageController &) = delete;
  TSendMessageController &operator=(const TSendMessageController &) = delete;

  // Starts a send and returns at once; an empty list does nothing. Returns the send's id (0 for none).
  std::int64_t Start(const std::vector<TSendMessageJob> &AJobs);
  void Stop();
  bool IsRunning() const;

  TSendMessageItemResultEvent OnItemResult;
  TSendMessageCompletedEvent OnCompleted;
  TCheckStateType CheckState = cstPing;
  int CheckTimeout = 300;
  int CheckTCPPort = 139;
  int MaxThreads = 10;

  // Copies the check, its time-out and port, and the worker bound from the general options.
  void ApplyOptions(const TGeneralOptions &AOptions);

  // Waits (bounded) until no send of this controller runs any more; for program end.
  bool WaitForIdle(int ATimeoutMs) const;

private:
  struct TSend;
  static void RunWorker(const std::shared_ptr<TSend> &ASend);
  static TSendMessageResult ProcessJob(const TSend &ASend, const TSendMessageJob &AJob, bool &ASkipped);
  static void FinishWorker(const std::shared_ptr<TSend> &ASend) noexcept;

  TSendMessageBackend FBackend;
  std::unique_ptr<TSerialOperationManager> FOperationManager;
  IRunFlagPtr FRunFlag;
  IRunFlagPtr FAlive;
  // Lives on the owner's thread; closures posted to it die with it.
  std::shared_ptr<QObject> FSharedContext;
  std::shared_ptr<std::atomic<int>> FActiveSends;
};
