/*
 * Keeps the program's option groups in one process-wide list, in registration order, with every
 * access to the list under one mutex. A group is added once per name, and later groups with a
 * taken name are dropped. Loading and saving walk a snapshot from Groups(), so no group call runs
 * while the lock is held.
 */
#include "common/CommonOptionRegistry.h"

#include <algorithm>

TOptionGroupRegistry &TOptionGroupRegistry::GetInstance()
{
  static TOptionGroupRegistry instance;
  return instance;
}

void TOptionGroupRegistry::Register(IOptionGroupPtr AGroup)
{
  if (!AGroup)
    return;
  std::lock_guard lock(FLock);
  const QString name = AGroup->GroupName();
  // Names compare exactly; the first group registered under a name wins.
  if (std::none_of(FGroups.begin(), FGroups.end(),
                   [&](const IOptionGroupPtr &AOld) { return AOld->GroupName() == name; }))
    FGroups.push_back(std::move(AGroup));
}

void TOptionGroupRegistry::Clear()
{
  std::lock_guard lock(FLock);
  FGroups.clear();
}

std::vector<IOptionGroupPtr> TOptionGroupRegistry::Groups() const
{
  std::lock_guard lock(FLock);
  // The copy is taken under the lock, so callers may iterate it while other threads register or
  // clear.
  return FGroups;
}

IOptionGroupPtr TOptionGroupRegistry::Find(const QString &AName) const
{
  std::lock_guard lock(FLock);
  for (const IOptionGroupPtr &group : FGroups)
    if (group->GroupName() == AName)
      return group;
  return nullptr;
}

// Walks a copy: a group may itself look at the registry while loading.
void TOptionGroupRegistry::LoadAll(const ISettingsStorage &AStorage) const
{
  for (const IOptionGroupPtr &group : Groups())
    group->LoadFromStorage(AStorage);
}

void TOptionGroupRegistry::SaveAll(ISettingsStorage &AStorage) const
{
  for (const IOptionGroupPtr &group : Groups())
    group->SaveToStorage(AStorage);
}
