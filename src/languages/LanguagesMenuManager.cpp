/*
 * Builds the language submenu from the ".lng" files of a folder, keeps the radio check on the
 * current language, and passes clicks to the language manager. The constructor adds a trailing
 * separator to the folder, calls InstallWindowRetranslation, builds the menu and then subscribes
 * to the language manager, so a change made anywhere moves the check mark. Each BuildMenu replaces
 * the action group, which owns the actions; FLanguages keeps raw pointers to those actions, so
 * they stay valid only until the next rebuild. FCurrentLanguage holds a file-name identifier, with
 * empty read as English by MarkCurrent and FindEntry.
 */
#include "languages/LanguagesMenuManager.h"

#include "common/CommonText.h"
#include "languages/LanguagesManager.h"
#include "languages/LanguagesTranslation.h"
#include "languages/LanguagesWindowTexts.h"
#include "logging/LoggingLogger.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
const QString LogCategory = u"LangChanger"_s;
const QString EnglishName = u"English"_s;

// A caption from a file: no line breaks or other control characters, no
// accelerator marks of its own, and a sane length.
QString MenuCaption(const QString &AName)
{
  // Each control character (below 32, or 127) becomes a space. The text is cut to 60 characters
  // before the "&" marks are doubled, so "A&B" comes out as "A&&B" and the menu shows "A&B".
  QString caption;
  for (const QChar c : AName)
    caption += (c.unicode() < 32 || c.unicode() == 127) ? u' ' : c;
  caption = Trim(caption).left(60);
  return caption.replace(u'&', u"&&"_s);
}
} // namespace

TLanguageMenuManager::TLanguageMenuManager(QObject *AOwner, QMenu *ALanguageMenu, const QString &ALanguagesDir,
                                           const QString &ACurrentLanguage)
  : QObject(AOwner), FLanguageMenuItem(ALanguageMenu), FCurrentLanguage(ACurrentLanguage), FLanguagesDir(ALanguagesDir)
{
  if (!FLanguageMenuItem)
    throw ELanguageMenuException(T(u"Language menu item cannot be nil"_s));
  // "lang" becomes "lang/", so that the FLanguagesDir + name + ".lng" path in ApplyLanguage lands
  // inside the folder.
  if (!FLanguagesDir.isEmpty() && !FLanguagesDir.endsWith(u'/') && !FLanguagesDir.endsWith(u'\\'))
    FLanguagesDir += u'/';
  setObjectName(u"LanguageMenuManager"_s);
  // The language changes through this menu: the open windows follow.
  InstallWindowRetranslation();
  RefreshMenu();
  // A change made elsewhere (start-up, preferences) moves the check mark too.
  TLanguageManager::GetInstance().Subscribe(this, [this] {
    FCurrentLanguage = TLanguageManager::GetInstance().CurrentLanguageInfo().FileName;
    MarkCurrent();
  });
}

TLanguageMenuManager::~TLanguageMenuManager()
{
  // IsInstanceAlive is asked first, so GetInstance is not reached once the language manager has
  // been released.
  if (TLanguageManager::IsInstanceAlive())
    TLanguageManager::GetInstance().Unsubscribe(this);
}

void TLanguageMenuManager::RefreshMenu()
{
  BuildMenu();
  MarkCurrent();
}

void TLanguageMenuManager::BuildMenu()
{
  // The items belong to the manager's group; the menu only shows them.
  FLanguageMenuItem->clear();
  FLanguages.clear();
  // Deleting the old group also deletes its actions, which the menu no longer lists after clear().
  // The delete does nothing on the first build, when FGroup is null.
  delete FGroup;
  FGroup = new QActionGroup(this);
  FGroup->setExclusive(true);
  const QDir dir(FLanguagesDir);
  if (FLanguagesDir.isEmpty() || !dir.exists())
    return;
  // Only readable files are listed, ordered by file name.
  const QFileInfoList files = dir.entryInfoList({u"*.lng"_s}, QDir::Files | QDir::Readable, QDir::Name);
  for (const QFileInfo &file : files) {
    TLanguageMenuItem entry;
    if (!entry.Info.ReadFromFile(file.filePath()))
      continue;
    // A file name the language manager would refuse is never offered.
    if (!TLanguageOptions::CheckName(entry.Info.FileName).isEmpty())
      continue;
    FLanguages.push_back(entry);
  }
  // The sort is stable, so two files with the same native name keep the file-name order from
  // entryInfoList.
  std::stable_sort(FLanguages.begin(), FLanguages.end(), [](const TLanguageMenuItem &A, const TLanguageMenuItem &B) {
    return CompareText(A.Info.NativeName, B.Info.NativeName) < 0;
  });
  for (TLanguageMenuItem &entry : FLanguages) {
    entry.Item = new QAction(MenuCaption(entry.Info.DisplayName()), FGroup);
    entry.Item->setObjectName(u"miLanguage_"_s + entry.Info.FileName);
    entry.Item->setCheckable(true);
    const QString fileName = entry.Info.FileName;
    connect(entry.Item, &QAction::triggered, this, [this, fileName] {
      // The exclusive group has already checked the clicked item, so after a refused change
      // MarkCurrent moves the check back to the language in use.
      if (!ApplyLanguage(fileName))
        MarkCurrent();
    });
    FLanguageMenuItem->addAction(entry.Item);
  }
}

void TLanguageMenuManager::MarkCurrent()
{
  // An empty identifier marks the "English" file's item.
  const QString current = FCurrentLanguage.isEmpty() ? EnglishName : FCurrentLanguage;
  for (const TLanguageMenuItem &entry : FLanguages)
    entry.Item->setChecked(SameText(entry.Info.FileName, current));
}

const TLanguageMenuManager::TLanguageMenuItem *TLanguageMenuManager::FindEntry(const QString &ALanguageName) const
{
  const QString name = ALanguageName.isEmpty() ? EnglishName : ALanguageName;
  for (const TLanguageMenuItem &entry : FLanguages)
    if (SameText(entry.Info.FileName, name))
      return &entry;
  return nullptr;
}

bool TLanguageMenuManager::ApplyLanguage(const QString &AFileName)
{
  if (AFileName.isEmpty() || AFileName.contains(u".."_s) || AFileName.contains(u'/') || AFileName.contains(u'\\') ||
      AFileName.contains(u':')) {
    LogWarning(LogCategory, T(u"Invalid language filename rejected: %s"_s), AFileName);
    return false;
  }
  const TLanguageMenuItem *entry = FindEntry(AFileName);
  // The file is checked again here because it may have been removed since the menu was built.
  if (!entry || !QFileInfo(FLanguagesDir + entry->Info.FileName + u".lng"_s).isFile())
    return false;
  const TLanguageInfo info = entry->Info;
  // This is set before SetLanguage. The subscription callback overwrites it with the manager's
  // view when the change is announced.
  FCurrentLanguage = info.FileName;
  if (!TLanguageManager::GetInstance().SetLanguage(info.FileName)) {
    // After a refusal, the manager's current language is taken back, so the check mark again
    // matches what is in use.
    FCurrentLanguage = TLanguageManager::GetInstance().CurrentLanguageInfo().FileName;
    MarkCurrent();
    return false;
  }
  MarkCurrent();
  emit LanguageChanged(info);
  return true;
}

TLanguageInfo TLanguageMenuManager::GetCurrentLanguageInfo() const
{
  if (const TLanguageMenuItem *entry = FindEntry(FCurrentLanguage))
    return entry->Info;
  TLanguageInfo info;
  // A language that is not listed is reported with its identifier in all three name fields. An
  // empty identifier yields an info whose names are all empty.
  info.FileName = info.NativeName = info.LanguageName = FCurrentLanguage;
  return info;
}

bool TLanguageMenuManager::HasLanguage(const QString &AFileName) const { return FindEntry(AFileName) != nullptr; }

QAction *TLanguageMenuManager::FindMenuItemByLanguage(const QString &ALanguageName) const
{
  const TLanguageMenuItem *entry = FindEntry(ALanguageName);
  return entry ? entry->Item : nullptr;
}
