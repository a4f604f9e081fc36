/*
 * Provides cancellation in three layers. A token holds an atomic flag and a list of callbacks
 * guarded by a lock. A source owns one token and cancels it. The serial manager keeps one current
 * source: starting a new operation cancels the previous one and counts operation ids.
 */
#include "common/CommonCancellation.h"

#include "common/CommonErrors.h"
#include "common/CommonFormat.h"
#include "common/CommonReport.h"

using namespace Qt::StringLiterals;

EOperationCancelledException::EOperationCancelledException() : EError(u"Operation was cancelled"_s) {}

bool TInternalCancellationToken::IsCancelled() const { return FCancelled.load(std::memory_order_acquire) != 0; }

void TInternalCancellationToken::ThrowIfCancelled() const
{
  if (IsCancelled())
    throw EOperationCancelledException();
}

void TInternalCancellationToken::RegisterCallback(TCancellationCallback ACallback)
{
  if (!ACallback)
    return;
  {
    std::unique_lock lock(FLock);
    // The flag is checked under the same lock that SetCancelled holds while it sets the flag and
    // takes the list. A callback therefore either lands in that list or sees the flag and runs
    // here.
    if (!IsCancelled()) {
      FCallbacks.push_back(std::move(ACallback));
      return;
    }
  }
  // Already cancelled: run at once, on the registering thread.
  try {
    // Exceptions from callbacks are reported at Debug level and swallowed, here and in
    // SetCancelled.
    ACallback();
  } catch (const std::exception &e) {
    Report(TReportLevel::Debug, u"CancellationToken"_s,
           Format(u"Callback exception in SetCancelled: %s"_s, ExceptionMessage(e)));
  } catch (...) {
    Report(TReportLevel::Debug, u"CancellationToken"_s, u"Callback exception in SetCancelled: unknown exception"_s);
  }
}

void TInternalCancellationToken::SetCancelled()
{
  std::vector<TCancellationCallback> callbacks;
  {
    std::unique_lock lock(FLock);
    // exchange lets only the first call proceed, so each callback runs at most once.
    if (FCancelled.exchange(1, std::memory_order_acq_rel) != 0)
      return;
    // The list is taken under the lock, but the callbacks run after it is released.
    callbacks.swap(FCallbacks);
  }
  for (const auto &callback : callbacks) {
    try {
      callback();
    } catch (const std::exception &e) {
      Report(TReportLevel::Debug, u"CancellationToken"_s,
             Format(u"Callback exception in SetCancelled: %s"_s, ExceptionMessage(e)));
    } catch (...) {
      Report(TReportLevel::Debug, u"CancellationToken"_s, u"Callback exception in SetCancelled: unknown exception"_s);
    }
  }
}

TCancellationTokenSource::TCancellationTokenSource() : FToken(std::make_shared<TInternalCancellationToken>()) {}

ICancellationTokenSourcePtr TCancellationTokenSource::Create() { return std::make_shared<TCancellationTokenSource>(); }

ICancellationTokenPtr TCancellationTokenSource::GetToken() const { return FToken; }

void TCancellationTokenSource::Cancel() { FToken->SetCancelled(); }

bool TCancellationTokenSource::IsCancelled() const { return FToken->IsCancelled(); }

TSerialOperationManager::~TSerialOperationManager() { CancelCurrent(); }

ICancellationTokenPtr TSerialOperationManager::StartNew()
{
  ICancellationTokenSourcePtr previous;
  ICancellationTokenPtr token;
  {
    std::lock_guard lock(FLock);
    previous = std::move(FCurrentSource);
    FCurrentSource = TCancellationTokenSource::Create();
    // Each StartNew gets a new id, so IsCurrentOperation is false for every earlier operation.
    ++FOperationId;
    token = FCurrentSource->GetToken();
  }
  // Callbacks of the previous operation run outside our lock.
  if (previous)
    previous->Cancel();
  return token;
}

void TSerialOperationManager::CancelCurrent()
{
  ICancellationTokenSourcePtr current;
  {
    std::lock_guard lock(FLock);
    // Moving the source out makes HasActiveOperation false, but the id stays the same, so
    // IsCurrentOperation still matches the cancelled operation.
    current = std::move(FCurrentSource);
  }
  if (current)
    current->Cancel();
}

std::int64_t TSerialOperationManager::CurrentOperationId() const
{
  std::lock_guard lock(FLock);
  return FOperationId;
}

bool TSerialOperationManager::IsCurrentOperation(std::int64_t AOperationId) const
{
  return CurrentOperationId() == AOperationId;
}

bool TSerialOperationManager::HasActiveOperation() const
{
  std::lock_guard lock(FLock);
  return FCurrentSource && !FCurrentSource->IsCancelled();
}
