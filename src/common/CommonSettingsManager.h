#pragma once

#include "common/CommonColumnSettings.h"
#include "common/CommonSettingsStorage.h"

#include <atomic>
#include <mutex>

// The process-wide owner of the open options file. Initialized once at
// start-up; before that, column layouts are neither loaded nor saved.
class TSettingsManager
{
public:
  static TSettingsManager &GetInstance();
  static void ReleaseInstance();

  void Initialize(const ISettingsStoragePtr &AStorage);
  // Flushes the storage when there is one; false when writing failed.
  bool Flush();
  bool LoadColumns(const QString &ASection, TColumnStateList &AColumns);
  void SaveColumns(const QString &ASection, const TColumnStateList &AColumns);

  ISettingsStoragePtr Storage() const;
  bool Initialized() const { return FInitialized.load(std::memory_order_acquire); }

private:
  TSettingsManager() = default;

  mutable std::mutex FLock;
  ISettingsStoragePtr FStorage;
  std::atomic<bool> FInitialized{false};
};
