#pragma once

#include "common/CommonOptionTable.h"
#include "common/CommonSettingsStorage.h"

#include <QString>

#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

// One group of options as start-up, shutdown and the preferences dialog see
// it: its keys, and loading and saving it where the program keeps it.
class IOptionGroup
{
public:
  virtual ~IOptionGroup() = default;
  // A name that stays the same across versions ("General", "Logging").
  virtual QString GroupName() const = 0;
  virtual std::vector<TOptionKeyInfo> Keys() const = 0;
  virtual void LoadFromStorage(const ISettingsStorage &AStorage) = 0;
  virtual void SaveToStorage(ISettingsStorage &AStorage) = 0;
};
using IOptionGroupPtr = std::shared_ptr<IOptionGroup>;

// The option groups of the program, in the order their keys appear in a
// fresh options file. Start-up loads them all, shutdown saves them all; a
// feature adds its group once instead of being named in both places.
class TOptionGroupRegistry
{
public:
  static TOptionGroupRegistry &GetInstance();

  // Appends the group; one of the same name that is already there stays, so
  // that registering twice (a second start in one process) changes nothing.
  void Register(IOptionGroupPtr AGroup);
  void Clear();
  std::vector<IOptionGroupPtr> Groups() const;
  // nullptr when no group has the name.
  IOptionGroupPtr Find(const QString &AName) const;

  void LoadAll(const ISettingsStorage &AStorage) const;
  void SaveAll(ISettingsStorage &AStorage) const;

private:
  mutable std::mutex FLock;
  std::vector<IOptionGroupPtr> FGroups;
};

// A group held by a manager with GetInstance(), LoadFromStorage and
// SaveToStorage; the instance is looked up on every use, so a manager that is
// released and created again is still the one reached.
template <class TManager, class TRecord> class TManagedOptionGroup : public IOptionGroup
{
public:
  explicit TManagedOptionGroup(QString AName) : FName(std::move(AName)) {}
  QString GroupName() const override { return FName; }
  std::vector<TOptionKeyInfo> Keys() const override { return TRecord::OptionTable().Keys(); }
  void LoadFromStorage(const ISettingsStorage &AStorage) override { Manager().LoadFromStorage(AStorage); }
  void SaveToStorage(ISettingsStorage &AStorage) override { Manager().SaveToStorage(AStorage); }

private:
  static TManager &Manager()
  {
    if constexpr (std::is_pointer_v<decltype(TManager::GetInstance())>)
      return *TManager::GetInstance();
    else
      return TManager::GetInstance();
  }
  QString FName;
};
