#include "app/AppStartup.h"

#include "common/CommonIniSettingsStorage.h"
#include "common/CommonOptions.h"
#include "common/CommonPaths.h"
#include "common/CommonProgramInfo.h"
#include "common/CommonSettingsManager.h"
#include "computerlist/ComputerListOptions.h"
#include "computerlist/ComputerListSerializers.h"
#include "delivery/SendMessageAccount.h"
#include "logging/LoggingLogger.h"
#include "logging/LoggingManager.h"

#include <QCoreApplication>
#include <QFileInfo>

using namespace Qt::StringLiterals;

void StartProgram(const QStringList &AArguments)
{
  // The paths come first: everything after reads or writes files in them.
  const TProgramPaths paths = InitializePaths(QCoreApplication::applicationDirPath(), AArguments);
  LogInfo(u"Common"_s, u"%s starting; data directory \"%s\""_s, ApplicationTitle(), paths.DataDir);
  RegisterComputerListSerializers();

  QString optionsFile;
  try {
    // Seeds the options file from the shipped defaults on the first run.
    optionsFile = GetDataFilePath(u"options.ini"_s, true);
  } catch (const std::exception &e) {
    LogError(u"Common"_s, u"%s"_s, QString::fromUtf8(e.what()));
  }
  auto storage = std::make_shared<TIniSettingsStorage>(optionsFile);
  TSettingsManager::GetInstance().Initialize(storage);
  TGeneralOptionsManager::GetInstance().LoadFromStorage(*storage);
  TLayoutOptionsManager::GetInstance().LoadFromStorage(*storage);
  TMessageDefaultsManager::GetInstance().LoadFromStorage(*storage);
  TComputerListManager::GetInstance()->LoadFromStorage(*storage);
  TSendAccountManager::GetInstance().LoadFromStorage(*storage);
  TLoggingOptions logging;
  logging.LoadFromStorage(*storage);
  TLoggingManager::GetInstance()->ApplyOptions(logging);
  // After logging, so that a password that cannot be opened is reported.
  ApplySendAccount(TSendAccountManager::GetInstance().GetOptions());
}

void FinishProgram()
{
  if (ISettingsStoragePtr storage = TSettingsManager::GetInstance().Storage()) {
    TGeneralOptionsManager::GetInstance().SaveToStorage(*storage);
    TLayoutOptionsManager::GetInstance().SaveToStorage(*storage);
    TMessageDefaultsManager::GetInstance().SaveToStorage(*storage);
    TComputerListManager::GetInstance()->SaveToStorage(*storage);
    TSendAccountManager::GetInstance().SaveToStorage(*storage);
    TLoggingManager::GetInstance()->Options().SaveToStorage(*storage);
    if (!TSettingsManager::GetInstance().Flush())
      LogError(u"Settings"_s, u"Couldn't save the settings file"_s);
  }
}

std::unique_ptr<TComputerList> LoadDefaultComputerList()
{
  auto list = std::make_unique<TComputerList>();
  const QString file = TComputerListManager::GetInstance()->DefaultHostsFile();
  if (file.isEmpty() || !QFileInfo(file).isFile())
    return list;
  try {
    auto serializer = TComputerListSerializerFactory::CreateSerializerByExtension(file);
    serializer->LoadFromFile(list.get(), file, true);
  } catch (const std::exception &e) {
    LogError(u"ComputerListController"_s, u"Couldn't load the computer list %s: %s"_s, file,
             QString::fromUtf8(e.what()));
  }
  return list;
}

namespace {
void CollectComputers(const TGroupObject &AGroup, QStringList &ANames)
{
  for (int i = 0; i < AGroup.ChildCount(); ++i) {
    const TComputerListItem *item = AGroup.GetChild(i);
    if (item->GetItemType() == itComputer)
      ANames << item->Name();
    else if (item->GetItemType() == itGroup)
      CollectComputers(static_cast<const TGroupObject &>(*item), ANames);
  }
}
} // namespace

TRecipientLookup RecipientLookupFor(const TComputerList &AList)
{
  return [&AList](const QString &AName) -> std::optional<QStringList> {
    if (const TGroupObject *group = AList.FindGroupByName(AName)) {
      QStringList names;
      CollectComputers(*group, names);
      return names;
    }
    if (const TComputerObject *computer = AList.FindComputerByName(AName))
      return QStringList{computer->Name()};
    return std::nullopt;
  };
}

void ApplyGeneralOptions(TSendMessageController &AController)
{
  AController.ApplyOptions(TGeneralOptionsManager::GetInstance().GetOptions());
}

bool HasDisplay()
{
#if defined(_WIN32)
  return true;
#else
  for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    if (!qEnvironmentVariableIsEmpty(name))
      return true;
  return false;
#endif
}
