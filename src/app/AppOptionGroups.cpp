/*
 * Fills the option group registry: six groups pair a manager type with its options type under a
 * group name, one logging group is written out here, and the auto-update group is added by its own
 * function. The logging group takes its keys from the logging options' own table.
 */
#include "app/AppOptionGroups.h"

#include "common/CommonOptionRegistry.h"
#include "app/PigeonpostFormOptions.h"
#include "appearance/AppearanceOptions.h"
#include "computerlist/ComputerListOptions.h"
#include "delivery/SendMessageAccount.h"
#include "logging/LoggingManager.h"
#include "updates/AutoUpdateManager.h"

using namespace Qt::StringLiterals;

namespace {
// The logging options take effect as soon as they are loaded.
class TLoggingOptionGroup : public IOptionGroup
{
public:
  QString GroupName() const override { return u"Logging"_s; }
  std::vector<TOptionKeyInfo> Keys() const override { return TLoggingOptions::OptionTable().Keys(); }
  // A fresh options object is read from the storage and handed whole to the logging manager, so
  // loading this group also applies it.
  void LoadFromStorage(const ISettingsStorage &AStorage) override
  {
    TLoggingOptions options;
    options.LoadFromStorage(AStorage);
    TLoggingManager::GetInstance()->ApplyOptions(options);
  }
  // Writes what the manager holds now, so options changed at run time are saved rather than those
  // last loaded.
  void SaveToStorage(ISettingsStorage &AStorage) override
  {
    TLoggingManager::GetInstance()->Options().SaveToStorage(AStorage);
  }
};
} // namespace

void RegisterOptionGroups()
{
  TOptionGroupRegistry &registry = TOptionGroupRegistry::GetInstance();
  registry.Register(std::make_shared<TManagedOptionGroup<TGeneralOptionsManager, TGeneralOptions>>(u"General"_s));
  registry.Register(std::make_shared<TManagedOptionGroup<TLayoutOptionsManager, TLayoutOptions>>(u"Layout"_s));
  registry.Register(
    std::make_shared<TManagedOptionGroup<TMessageDefaultsManager, TMessageDefaults>>(u"MessageDefaults"_s));
  registry.Register(
    std::make_shared<TManagedOptionGroup<TComputerListManager, TComputerListOptions>>(u"ComputerList"_s));
  registry.Register(
    std::make_shared<TManagedOptionGroup<TAppearanceOptionsManager, TAppearanceOptions>>(u"Appearance"_s));
  registry.Register(std::make_shared<TManagedOptionGroup<TSendAccountManager, TSendAccount>>(u"SendAccount"_s));
  registry.Register(std::make_shared<TLoggingOptionGroup>());
  RegisterAutoUpdateOptionGroup();
}
