#pragma once

#include "common/CommonSettingsStorage.h"

#include <atomic>
#include <functional>
#include <mutex>

// Base of every option-group manager: one lock guards the group's record,
// so that a copy taken from any thread is never torn.
class TOptionsManagerBase
{
public:
  virtual ~TOptionsManagerBase() = default;
  TOptionsManagerBase(const TOptionsManagerBase &) = delete;
  TOptionsManagerBase &operator=(const TOptionsManagerBase &) = delete;

  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }

  // Called by the start-up and shutdown sequences; the lock is held for the
  // whole group.
  void LoadFromStorage(const ISettingsStorage &AStorage)
  {
    std::lock_guard lock(FLock);
    DoLoadFromStorage(AStorage);
  }
  void SaveToStorage(ISettingsStorage &AStorage)
  {
    std::lock_guard lock(FLock);
    DoSaveToStorage(AStorage);
  }

protected:
  // The derived constructor sets the defaults: a base constructor cannot
  // reach the group's own override.
  TOptionsManagerBase() = default;

  virtual void DoSetDefaults() = 0;
  virtual void DoLoadFromStorage(const ISettingsStorage &AStorage) = 0;
  virtual void DoSaveToStorage(ISettingsStorage &AStorage) = 0;
  virtual void DoNormalize() = 0;

  std::mutex FLock;
};

// The manager of one option record T. T provides SetDefaults, Normalize,
// LoadFromStorage(const ISettingsStorage &) (which normalizes what it read)
// and SaveToStorage(ISettingsStorage &) const.
template <class T> class TOptionsManager : public TOptionsManagerBase
{
public:
  using TOnApplied = std::function<void(const T &)>;

  // One instance per record type, created on first use.
  static TOptionsManager &GetInstance()
  {
    if (TOptionsManager *instance = Instance().load(std::memory_order_acquire))
      return *instance;
    std::lock_guard lock(InstanceLock());
    TOptionsManager *instance = Instance().load(std::memory_order_relaxed);
    if (!instance) {
      instance = new TOptionsManager();
      Instance().store(instance, std::memory_order_release);
    }
    return *instance;
  }
  // Frees the instance at program end; no reference to it may be held then.
  static void ReleaseInstance()
  {
    std::lock_guard lock(InstanceLock());
    delete Instance().exchange(nullptr, std::memory_order_acq_rel);
  }

  T GetOptions()
  {
    std::lock_guard lock(FLock);
    return FOptions;
  }

  // Normalizes a copy of the record, stores it and then notifies, outside
  // the lock, so that a handler may read the options again.
  void ApplyOptions(const T &AOptions)
  {
    T options = AOptions;
    options.Normalize();
    TOnApplied onApplied;
    {
      std::lock_guard lock(FLock);
      FOptions = options;
      onApplied = FOnApplied;
    }
    if (onApplied)
      onApplied(options);
  }

  void SetOnApplied(TOnApplied AHandler)
  {
    std::lock_guard lock(FLock);
    FOnApplied = std::move(AHandler);
  }

protected:
  TOptionsManager() { DoSetDefaults(); }

  void DoSetDefaults() override { FOptions.SetDefaults(); }
  void DoLoadFromStorage(const ISettingsStorage &AStorage) override { FOptions.LoadFromStorage(AStorage); }
  void DoSaveToStorage(ISettingsStorage &AStorage) override { FOptions.SaveToStorage(AStorage); }
  void DoNormalize() override { FOptions.Normalize(); }

private:
  static std::atomic<TOptionsManager *> &Instance()
  {
    static std::atomic<TOptionsManager *> instance{nullptr};
    return instance;
  }
  static std::mutex &InstanceLock()
  {
    static std::mutex lock;
    return lock;
  }

  T FOptions;
  TOnApplied FOnApplied;
};
