/*
 * Holds the lazily created process-wide settings manager and routes flushing and column layouts to
 * its storage, which is fetched under the lock and then used outside it.
 */
#include "common/CommonSettingsManager.h"

namespace {
std::atomic<TSettingsManager *> GInstance{nullptr};
std::mutex GInstanceLock;
} // namespace

TSettingsManager &TSettingsManager::GetInstance()
{
  // Double-checked creation: the lock-free load serves every call after the first, and the second
  // load under the lock keeps two racing threads from creating two instances.
  if (TSettingsManager *instance = GInstance.load(std::memory_order_acquire))
    return *instance;
  std::lock_guard lock(GInstanceLock);
  TSettingsManager *instance = GInstance.load(std::memory_order_relaxed);
  if (!instance) {
    instance = new TSettingsManager();
    GInstance.store(instance, std::memory_order_release);
  }
  return *instance;
}

void TSettingsManager::ReleaseInstance()
{
  std::lock_guard lock(GInstanceLock);
  // References returned earlier by GetInstance must not be used after this; the next GetInstance
  // creates a new, uninitialized manager.
  delete GInstance.exchange(nullptr, std::memory_order_acq_rel);
}

void TSettingsManager::Initialize(const ISettingsStoragePtr &AStorage)
{
  std::lock_guard lock(FLock);
  FStorage = AStorage;
  FInitialized.store(AStorage != nullptr, std::memory_order_release);
}

bool TSettingsManager::Flush()
{
  const ISettingsStoragePtr storage = Storage();
  // With no storage there is nothing to write, so this counts as success.
  return !storage || storage->Flush();
}

bool TSettingsManager::LoadColumns(const QString &ASection, TColumnStateList &AColumns)
{
  const ISettingsStoragePtr storage = Storage();
  return storage && LoadColumnLayout(*storage, ASection, AColumns);
}

void TSettingsManager::SaveColumns(const QString &ASection, const TColumnStateList &AColumns)
{
  if (const ISettingsStoragePtr storage = Storage())
    SaveColumnLayout(*storage, ASection, AColumns);
}

ISettingsStoragePtr TSettingsManager::Storage() const
{
  std::lock_guard lock(FLock);
  return FStorage;
}
