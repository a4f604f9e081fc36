/*
 * Declares cancellation for background work: a source owns one internal token and hands it out as
 * a shared ICancellationTokenPtr, so the source and the operations holding the token share one
 * flag and one callback list. Holders of the interface cannot cancel, because SetCancelled exists
 * only on the concrete token. TSerialOperationManager keeps the current source and an operation
 * counter behind one mutex.
 */
#pragma once

#include "common/CommonErrors.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

// Cancellation of background operations: a source cancels its token once;
// the operation polls the token or registers callbacks. A serial operation
// manager keeps one current operation and cancels it when a new one starts.

class EOperationCancelledException : public EError
{
public:
  EOperationCancelledException();
};

using TCancellationCallback = std::function<void()>;

class ICancellationToken
{
public:
  virtual ~ICancellationToken() = default;
  virtual bool IsCancelled() const = 0;
  virtual void ThrowIfCancelled() const = 0;
  virtual void RegisterCallback(TCancellationCallback ACallback) = 0;
};
using ICancellationTokenPtr = std::shared_ptr<ICancellationToken>;

class ICancellationTokenSource
{
public:
  virtual ~ICancellationTokenSource() = default;
  virtual ICancellationTokenPtr GetToken() const = 0;
  virtual void Cancel() = 0;
  virtual bool IsCancelled() const = 0;
};
using ICancellationTokenSourcePtr = std::shared_ptr<ICancellationTokenSource>;

class TInternalCancellationToken final : public ICancellationToken
{
public:
  bool IsCancelled() const override;
  void ThrowIfCancelled() const override;
  void RegisterCallback(TCancellationCallback ACallback) override;
  // Only the owning source calls this.
  void SetCancelled();

private:
  // An atomic, so one thread can set it while others read it without a lock; it starts at zero.
  std::atomic<std::int32_t> FCancelled{0};
  std::vector<TCancellationCallback> FCallbacks;
  std::mutex FLock;
};

class TCancellationTokenSource final : public ICancellationTokenSource
{
public:
  TCancellationTokenSource();
  static ICancellationTokenSourcePtr Create();

  ICancellationTokenPtr GetToken() const override;
  void Cancel() override;
  bool IsCancelled() const override;

private:
  // Held through shared_ptr, which lets the token be shared with operations that live longer than
  // the source.
  std::shared_ptr<TInternalCancellationToken> FToken;
};

class TSerialOperationManager
{
public:
  TSerialOperationManager() = default;
  ~TSerialOperationManager();
  // Copying is deleted; the std::mutex member could not be copied in any case.
  TSerialOperationManager(const TSerialOperationManager &) = delete;
  TSerialOperationManager &operator=(const TSerialOperationManager &) = delete;

  ICancellationTokenPtr StartNew();
  void CancelCurrent();
  std::int64_t CurrentOperationId() const;
  bool IsCurrentOperation(std::int64_t AOperationId) const;
  bool HasActiveOperation() const;

private:
  // Mutable so the const queries CurrentOperationId, IsCurrentOperation and HasActiveOperation can
  // lock it.
  mutable std::mutex FLock;
  ICancellationTokenSourcePtr FCurrentSource;
  std::int64_t FOperationId = 0;
};
