/*
 * Keeps the program's language choice and turns it into the loaded language file. One instance,
 * made on first use, guards its options, languages folder, current language info and subscriber
 * list with the mutex FLock. Initialize stores the folder and calls Reload, which points
 * TLangChanger at the chosen file, or at English when that file cannot be used. SetLanguage checks
 * the name and its file, reloads, and saves the options at once. It then calls AnnounceChange,
 * which runs the subscriber callbacks between the window translator's begin and end calls.
 * Subscribers are keyed by their owner object and leave the list when it is destroyed.
 */
#include "languages/LanguagesManager.h"

#include "common/CommonFormat.h"
#include "common/CommonProgramInfo.h"
#include "common/CommonSettingsManager.h"
#include "common/CommonSettingsStorage.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {
const QString LogCategory = u"LangChanger"_s;
} // namespace

std::atomic<TLanguageManager *> TLanguageManager::FInstance{nullptr};
std::mutex TLanguageManager::FInstanceLock;

TLanguageManager::TLanguageManager() : FConnections(std::make_unique<QObject>())
{
  // Until Initialize runs Reload, the info says English and list values are split at commas.
  TLangChanger::Instance().SetSeparator(u","_s);
  FCurrentLanguageInfo.FileName = u"English"_s;
  FCurrentLanguageInfo.NativeName = FCurrentLanguageInfo.LanguageName = FCurrentLanguageInfo.FileName;
}

TLanguageManager::~TLanguageManager() = default;

TLanguageManager &TLanguageManager::GetInstance()
{
  // The acquire load pairs with the release store below, so a thread that finds the pointer also
  // sees the finished object. The relaxed load under the mutex is enough, because the mutex orders
  // it against the store.
  if (TLanguageManager *instance = FInstance.load(std::memory_order_acquire))
    return *instance;
  std::lock_guard lock(FInstanceLock);
  TLanguageManager *instance = FInstance.load(std::memory_order_relaxed);
  if (!instance) {
    instance = new TLanguageManager();
    FInstance.store(instance, std::memory_order_release);
  }
  return *instance;
}

void TLanguageManager::ReleaseInstance()
{
  std::lock_guard lock(FInstanceLock);
  // The pointer is cleared before the delete, so a later GetInstance builds a new manager.
  delete FInstance.exchange(nullptr, std::memory_order_acq_rel);
}

bool TLanguageManager::IsInstanceAlive() { return FInstance.load(std::memory_order_acquire) != nullptr; }

void TLanguageManager::LoadFromStorage(const ISettingsStorage &AStorage)
{
  std::lock_guard lock(FLock);
  FOptions.LoadFromStorage(AStorage);
}

void TLanguageManager::SaveToStorage(ISettingsStorage &AStorage)
{
  std::lock_guard lock(FLock);
  FOptions.SaveToStorage(AStorage);
}

TLanguageOptions TLanguageManager::GetOptions() const
{
  std::lock_guard lock(FLock);
  return FOptions;
}

void TLanguageManager::ApplyOptions(const TLanguageOptions &AOptions)
{
  std::lock_guard lock(FLock);
  FOptions = AOptions;
  FOptions.Normalize();
  Reload();
}

void TLanguageManager::Initialize(const QString &ALanguagesDir)
{
  QString language;
  {
    std::lock_guard lock(FLock);
    FLanguagesDir = ALanguagesDir;
    // The trailing separator lets file paths be built by plain concatenation with this folder.
    if (!FLanguagesDir.isEmpty() && !FLanguagesDir.endsWith(u'/') && !FLanguagesDir.endsWith(u'\\'))
      FLanguagesDir += u'/';
    Reload();
    language = FOptions.Language;
  }
  // The log call comes after the lock is released; the language is copied out first for that
  // reason.
  LogInfo(LogCategory, T(u"Language manager initialized: %s"_s), language);
}

bool TLanguageManager::SyncWithInstallerLanguage() { return SyncWithInstallerLanguage(InstallerLanguage()); }

bool TLanguageManager::SyncWithInstallerLanguage(const QString &AInstallerLanguage)
{
  {
    std::lock_guard lock(FLock);
    // An installer language equal to the last one seen changes nothing. For example, with
    // LastInstallerLang "German" and installer "German", a language the user picked since then
    // stays.
    if (AInstallerLanguage.isEmpty() || AInstallerLanguage == FOptions.LastInstallerLang)
      return false;
    FOptions.LastInstallerLang = AInstallerLanguage;
    FOptions.Language = TLanguageOptions::NormalizeName(AInstallerLanguage);
    Reload();
  }
  LogInfo(LogCategory, T(u"Language synchronized with installer: %s"_s), AInstallerLanguage);
  return true;
}

void TLanguageManager::Reload()
{
  // Every caller holds FLock. With no folder yet, ApplyOptions only stores the options and the
  // file is chosen at Initialize.
  if (FLanguagesDir.isEmpty())
    return;
  // Whatever was chosen, a language that cannot be used leaves the program
  // in English: the choice itself stays in the options untouched.
  QString path;
  QString problem;
  try {
    path = FOptions.GetLanguageFilePath(FLanguagesDir);
    // An empty Language means English, whose file is not required to exist.
    if (!FOptions.Language.isEmpty() && !QFileInfo(path).isFile())
      problem = Format(T(u"Language file not found: %s"_s), path);
  } catch (const ELanguageNameError &e) {
    problem = e.Message();
  }
  if (!problem.isEmpty()) {
    LogWarning(LogCategory, T(u"The language \"%s\" can't be used, English is used instead: %s"_s), FOptions.Language,
               problem);
    TLanguageOptions english;
    path = english.GetLanguageFilePath(FLanguagesDir);
  }
  TLangChanger::Instance().SetLangFile(path);
  TLanguageInfo info;
  info.ReadFromFile(path);
  // A file that gives no language code (or no file at all) gets its names from the chosen display
  // name, or "English" when the fallback was taken.
  if (info.LanguageCode.isEmpty()) {
    const QString name = problem.isEmpty() ? FOptions.GetDisplayName() : u"English"_s;
    info.FileName = info.NativeName = info.LanguageName = name;
  }
  FCurrentLanguageInfo = info;
}

bool TLanguageManager::SetLanguage(const QString &ALanguageName)
{
  const QString name = TLanguageOptions::NormalizeName(ALanguageName);
  {
    std::lock_guard lock(FLock);
    if (!name.isEmpty()) {
      if (const QString problem = TLanguageOptions::CheckName(name); !problem.isEmpty()) {
        LogWarning(LogCategory, T(u"Invalid language filename rejected: %s"_s), name);
        return false;
      }
      // Before Initialize there is no folder, so any name that passes CheckName is accepted
      // without a file check.
      const QString path =
        FLanguagesDir.isEmpty() ? QString() : TLanguageOptions::FindLanguageFile(FLanguagesDir, name);
      if (!FLanguagesDir.isEmpty() && !QFileInfo(path).isFile()) {
        LogWarning(LogCategory, T(u"Language file not found: %s"_s), path);
        return false;
      }
    }
    FOptions.Language = name;
    Reload();
    // At once, not at the end of the run: a crash or a second instance
    // closing later must not lose the choice.
    TSettingsManager &settings = TSettingsManager::GetInstance();
    if (const ISettingsStoragePtr storage = settings.Storage()) {
      FOptions.SaveToStorage(*storage);
      if (!settings.Flush())
        LogError(LogCategory, T(u"Couldn't save the settings file"_s));
    }
  }
  LogInfo(LogCategory, T(u"Language changed to: %s"_s), name.isEmpty() ? u"English"_s : name);
  // AnnounceChange runs outside the lock, so callbacks may call GetOptions or Subscribe without
  // blocking on the mutex this method held.
  AnnounceChange();
  return true;
}

void TLanguageManager::AnnounceChange()
{
  std::shared_ptr<ILanguageWindowTranslator> windows;
  {
    std::lock_guard lock(FLock);
    // The shared_ptr copy keeps the translator alive through both calls even if
    // SetWindowTranslator replaces it meanwhile.
    windows = FWindowTranslator;
  }
  if (windows)
    windows->BeginLanguageChange();
  NotifySubscribers();
  if (windows)
    windows->EndLanguageChange();
}

TLanguageInfo TLanguageManager::CurrentLanguageInfo() const
{
  std::lock_guard lock(FLock);
  return FCurrentLanguageInfo;
}

QString TLanguageManager::LanguagesDir() const
{
  std::lock_guard lock(FLock);
  return FLanguagesDir;
}

QString TLanguageManager::T(const QString &AMessage) { return TLangChanger::T(AMessage); }

void TLanguageManager::Subscribe(QObject *AOwner, TCallback ACallback)
{
  if (!AOwner || !ACallback)
    return;
  {
    std::lock_guard lock(FLock);
    // An owner already in the list is ignored, so one owner has at most one callback.
    for (const TSubscriber &subscriber : FSubscribers)
      if (subscriber.Key == AOwner)
        return;
    // The owner is stored twice: as the Key that Unsubscribe matches, and as the Owner that
    // NotifySubscribers tests before calling.
    FSubscribers.push_back({AOwner, AOwner, std::move(ACallback)});
  }
  // Direct: the key only has to leave the list, whichever thread the owner dies on.
  QObject::connect(
    AOwner, &QObject::destroyed, FConnections.get(), [this, AOwner] { Unsubscribe(AOwner); }, Qt::DirectConnection);
}

void TLanguageManager::Unsubscribe(QObject *AOwner)
{
  std::lock_guard lock(FLock);
  std::erase_if(FSubscribers, [AOwner](const TSubscriber &ASubscriber) { return ASubscriber.Key == AOwner; });
}

void TLanguageManager::NotifySubscribers()
{
  std::vector<TSubscriber> subscribers;
  {
    std::lock_guard lock(FLock);
    // Callbacks run on a copy and without the lock, so one may subscribe or unsubscribe while the
    // list is being walked.
    subscribers = FSubscribers;
  }
  for (const TSubscriber &subscriber : subscribers) {
    // An owner that went while an earlier subscriber ran is not called.
    if (!subscriber.Owner)
      continue;
    try {
      subscriber.Callback();
    } catch (const std::exception &e) {
      // A failing handler is logged and the remaining subscribers still run.
      LogError(LogCategory, u"A language change handler failed: %s"_s, QString::fromUtf8(e.what()));
    }
  }
}

void TLanguageManager::SetWindowTranslator(std::shared_ptr<ILanguageWindowTranslator> ATranslator)
{
  std::lock_guard lock(FLock);
  FWindowTranslator = std::move(ATranslator);
}
