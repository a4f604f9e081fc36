#include "app/AppStartup.h"

#include "common/CommonErrors.h"
#include "app/AppOptionGroups.h"
#include "common/CommonFormat.h"
#include "common/CommonIniSettingsStorage.h"
#include "common/CommonOptionRegistry.h"
#include "common/CommonPaths.h"
#include "common/CommonProgramInfo.h"
#include "common/CommonSettingsManager.h"
#include "common/CommonTasks.h"
#include "computerlist/ComputerListOptions.h"
#include "computerlist/ComputerListSerializers.h"
#include "delivery/SendMessageAccount.h"
#include "languages/LanguagesManager.h"
#include "delivery/SendMessageOptions.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"
#include "logging/LoggingManager.h"
#include "platform/SystemEnvironment.h"
#include "presets/PresetsSerializers.h"
#include "tools/CommandListSerializers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

void StartProgram(const QStringList &AArguments)
{
  // The paths come first: everything after reads or writes files in them.
  const TProgramPaths paths = InitializePaths(QCoreApplication::applicationDirPath(), AArguments);
  TLoggingOptions::SetDataFolder(paths.DataDir);
  LogInfo(u"Common"_s, u"%s starting; data directory \"%s\""_s, ApplicationTitle(), paths.DataDir);
  RegisterComputerListSerializers();
  RegisterPresetsSerializers();
  RegisterCommandsSerializers();

  QString optionsFile;
  try {
    // Seeds the options file from the shipped defaults on the first run.
    optionsFile = GetDataFilePath(u"options.ini"_s, true);
  } catch (const std::exception &e) {
    // The program still starts: every option group holds its defaults.
    LogError(u"Common"_s,
             u"The options file can't be used, the default options are used and changes are not saved: %s"_s,
             ExceptionMessage(e));
  }
  auto storage = std::make_shared<TIniSettingsStorage>(optionsFile);
  if (!optionsFile.isEmpty() && storage->FilePath().isEmpty())
    LogWarning(u"Common"_s,
               u"The options file %s can't be read, the default options are used and changes are not saved"_s,
               optionsFile);
  TSettingsManager::GetInstance().Initialize(storage);
  RegisterOptionGroups();
  TOptionGroupRegistry::GetInstance().LoadAll(*storage);
  // After logging, so that a password that cannot be opened is reported.
  ApplySendAccount(TSendAccountManager::GetInstance().GetOptions());
  // The language before any window or message: a German user never sees English first.
  TLanguageManager &languages = TLanguageManager::GetInstance();
  languages.LoadFromStorage(*storage);
  languages.Initialize(LanguagesDir());
  languages.SyncWithInstallerLanguage();
}

void FinishProgram()
{
  if (ISettingsStoragePtr storage = TSettingsManager::GetInstance().Storage()) {
    TLanguageManager::GetInstance().SaveToStorage(*storage);
    TOptionGroupRegistry::GetInstance().SaveAll(*storage);
    // Options without a file were reported at the start.
    const auto *ini = dynamic_cast<const TIniSettingsStorage *>(storage.get());
    if ((!ini || !ini->FilePath().isEmpty()) && !TSettingsManager::GetInstance().Flush())
      LogError(u"Settings"_s, u"Couldn't save the settings file"_s);
  }
}

namespace {
struct TProgramEnd
{
  QElapsedTimer Clock;
  int Cancelled = 0;
};
TProgramEnd &ProgramEnd()
{
  static TProgramEnd end;
  return end;
}
} // namespace

void MarkProgramClosing()
{
  TProgramEnd &end = ProgramEnd();
  if (end.Clock.isValid())
    return;
  end.Clock.start();
  end.Cancelled = CancelBackgroundWork();
}

bool StopProgram()
{
  MarkProgramClosing();
  const TProgramEnd &end = ProgramEnd();
  FinishProgram();
  LogInfo(u"Common"_s, u"%s closed (background operations cancelled: %d)"_s, ApplicationTitle(), end.Cancelled);
  if (TLogger *logger = GlobalLogger()) {
    // What the program logged reaches the log; whatever cancelled work
    // still logs from here on does not.
    logger->WaitUntilIdle(std::max(100, int(ShutdownBudgetMs - end.Clock.elapsed()) / 2));
    logger->ClearWriters();
  }
  return WaitForBackgroundTasks(std::max(0, int(ShutdownBudgetMs - end.Clock.elapsed())));
}

TDefaultComputerList LoadDefaultComputerList()
{
  TDefaultComputerList result;
  result.List = std::make_unique<TComputerList>();
  auto fail = [&result](const QString &AFile, const QString &AReason) {
    result.Error = Format(T(u"Couldn't load the default computer list %s: %s"_s), AFile, AReason);
    LogError(u"ComputerListController"_s, result.Error);
  };
  // The list as options.ini names it: one that is gone for the moment (a
  // share not mounted) must stop the send, not be replaced by another.
  QString named;
  if (ISettingsStoragePtr storage = TSettingsManager::GetInstance().Storage())
    named = TComputerListManager::NamedHostsFile(*storage);
  const QString file = named.isEmpty() ? TComputerListManager::GetInstance()->DefaultHostsFile() : named;
  if (file.isEmpty())
    return result;
  const QFileInfo info(file);
  if (!info.exists()) {
    // A default list the options do not name is only a convenience.
    if (!named.isEmpty())
      fail(file, T(u"The file does not exist"_s));
    return result;
  }
  if (!info.isFile()) {
    fail(file, T(u"It is not a regular file"_s));
    return result;
  }
  try {
    auto serializer = TComputerListSerializerFactory::CreateSerializerByExtension(file);
    serializer->LoadFromFile(result.List.get(), file, true);
  } catch (const std::exception &e) {
    result.List = std::make_unique<TComputerList>();
    fail(file, ExceptionMessage(e));
  }
  return result;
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

bool HasDisplay() { return platform::HasDisplay(); }
