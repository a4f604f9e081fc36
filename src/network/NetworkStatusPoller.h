#pragma once

#include "common/CommonCancellation.h"
#include "common/CommonRunFlag.h"
#include "network/NetworkReachability.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// Whether computers answer, checked on the application pool with each result
// handed back on the owner's thread. Two kinds of check: a sweep (one at a
// time: a new one cancels the one before), which the periodic timer asks for,
// and targeted checks of a few names. Targeted checks share one source: a
// newer one must not cancel an older one still out; only CancelTargeted and
// destruction cancel them all. The computer list and discovery both use it.
// Main thread only.
class TStatusPoller : public QObject
{
  Q_OBJECT

public:
  using TResultHandler = std::function<void(const QString &AName, bool AOnline)>;

  // ALogCategory names the owner in the log lines of failed checks.
  explicit TStatusPoller(QString ALogCategory, QObject *AParent = nullptr);
  ~TStatusPoller() override;

  // Called on the owner's thread for each result, in batches.
  void SetOnResult(TResultHandler AHandler) { FOnResult = std::move(AHandler); }

  // --- how a computer is checked (read when a check starts)
  TCheckStateType CheckState() const { return FCheckState; }
  void SetCheckState(TCheckStateType AValue) { FCheckState = AValue; }
  std::int32_t CheckTimeout() const { return FCheckTimeout; }
  void SetCheckTimeout(std::int32_t AValue) { FCheckTimeout = AValue; }
  std::int32_t CheckTCPPort() const { return FCheckTCPPort; }
  void SetCheckTCPPort(std::int32_t AValue) { FCheckTCPPort = AValue; }

  // --- the periodic timer; it emits SweepDue, the owner decides what to check
  bool IsAutoUpdateEnabled() const { return FAutoUpdateEnabled; }
  void SetAutoUpdateEnabled(bool AValue);
  std::uint32_t AutoUpdateInterval() const { return FAutoUpdateInterval; }
  // 0 means no periodic check at all.
  void SetAutoUpdateInterval(std::uint32_t AValue);
  bool IsAutoUpdateTimerActive() const { return FAutoUpdateTimer.isActive(); }

  // --- checks
  // Cancels the sweep still out, if any, and checks ANames.
  void StartSweep(const QStringList &ANames);
  void CheckNames(const QStringList &ANames);
  bool IsSweepRunning() const { return FSweepRunning && FSweepRunning->load() > 0; }
  // Checks still out (sweep and targeted).
  int PendingChecks() const { return FPendingChecks->load(); }
  void CancelSweep();
  void CancelTargeted();
  // Stops the timer and every check; no result is handed over afterwards.
  void Stop();

signals:
  void SweepDue();

private:
  void Run(const QStringList &ANames, const ICancellationTokenPtr &AToken,
           const std::shared_ptr<std::atomic<int>> &ARunning);

  QString FLogCategory;
  TResultHandler FOnResult;
  TSerialOperationManager FOperationManager;
  ICancellationTokenSourcePtr FTargetedSource;
  std::shared_ptr<std::atomic<int>> FSweepRunning;
  std::shared_ptr<std::atomic<int>> FPendingChecks = std::make_shared<std::atomic<int>>(0);
  QTimer FAutoUpdateTimer;
  bool FAutoUpdateEnabled = false;
  std::uint32_t FAutoUpdateInterval = 0;
  TCheckStateType FCheckState = cstPing;
  std::int32_t FCheckTimeout = 300;
  std::int32_t FCheckTCPPort = 139;
  IRunFlagPtr FAlive = TRunFlag::Create(true);
};
