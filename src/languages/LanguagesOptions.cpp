/*
 * Describes language files and holds the chosen language. TLanguageInfo reads a file's Metadata
 * section. TLanguageOptions turns a stored name into a language-file path: LoadFromStorage
 * normalises the name, GetLanguageFilePath validates it with CheckName, and FindLanguageFile
 * resolves its letter case against the folder. An empty Language stands for English throughout and
 * is written out as "English".
 */
#include "languages/LanguagesOptions.h"

#include "common/CommonIniFile.h"
#include "common/CommonSettingsStorage.h"
#include "common/CommonText.h"
#include "languages/LanguagesTranslation.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {
const QString EnglishName = u"English"_s;
const QString LanguageFileExtension = u".lng"_s;
} // namespace

bool TLanguageInfo::ReadFromFile(const QString &ALangFile)
{
  *this = TLanguageInfo();
  // completeBaseName drops only the last suffix, so "/l/pt.BR.lng" gives "pt.BR".
  FileName = QFileInfo(ALangFile).completeBaseName();
  NativeName = FileName;
  LanguageName = FileName;
  TIniFile file(inmCaseSensitive);
  // When loading fails, the names keep the file-name defaults set above.
  if (!file.Load(ALangFile))
    return false;
  const QString metadata = u"Metadata"_s;
  if (file.SectionExists(metadata)) {
    // A value the file leaves out or empty keeps its default, so that a
    // language is never listed without a name.
    auto take = [&](const QString &AKey, QString &AValue) {
      const QString value = file.ReadString(metadata, AKey);
      if (!value.isEmpty())
        AValue = value;
    };
    take(u"NativeName"_s, NativeName);
    take(u"LanguageName"_s, LanguageName);
    take(u"LanguageCode"_s, LanguageCode);
    take(u"Locale"_s, Locale);
  }
  return true;
}

bool TLanguageInfo::IsCJK() const
{
  // The comparison is case-sensitive, so "ZH" is not counted.
  return LanguageCode == u"zh"_s || LanguageCode == u"ja"_s || LanguageCode == u"ko"_s;
}

QString TLanguageInfo::DisplayName() const
{
  if (!NativeName.isEmpty())
    return NativeName;
  return LanguageName.isEmpty() ? FileName : LanguageName;
}

QString TLanguageOptions::NormalizeName(const QString &AName)
{
  QString name = Trim(AName);
  // Example: "German.LNG" becomes "German", and "english.lng" first becomes "english" and then
  // empty.
  if (name.size() >= LanguageFileExtension.size() &&
      SameText(name.right(LanguageFileExtension.size()), LanguageFileExtension))
    name.chop(LanguageFileExtension.size());
  if (SameText(name, EnglishName))
    name.clear();
  return name;
}

QString TLanguageOptions::CheckName(const QString &AName)
{
  // ":" too: on Windows "C:name" is a path relative to a drive's current folder.
  if (AName.contains(u".."_s) || AName.contains(u'\\') || AName.contains(u'/') || AName.contains(u':'))
    return T(u"Invalid language name: path traversal not allowed"_s);
  // Rejects control characters: code points below 32, and 127.
  for (const QChar c : AName)
    if (c.unicode() < 32 || c.unicode() == 127)
      return T(u"Invalid language name: control characters not allowed"_s);
  return {};
}

void TLanguageOptions::LoadFromStorage(const ISettingsStorage &AStorage, const QString &ASection)
{
  SetDefaults();
  // A stored name is only normalised here, not checked; GetLanguageFilePath does the checking.
  Language = NormalizeName(AStorage.ReadString(ASection, u"DefaultLang"_s, QString()));
  LastInstallerLang = AStorage.ReadString(ASection, u"LastInstallerLang"_s, QString());
}

void TLanguageOptions::SaveToStorage(ISettingsStorage &AStorage, const QString &ASection) const
{
  // The file always gets a name, "English" for the default. LastInstallerLang is written only when
  // set, so an empty value leaves any stored one in place.
  AStorage.WriteString(ASection, u"DefaultLang"_s, Language.isEmpty() ? EnglishName : Language);
  if (!LastInstallerLang.isEmpty())
    AStorage.WriteString(ASection, u"LastInstallerLang"_s, LastInstallerLang);
}

QString TLanguageOptions::GetLanguageFilePath(const QString &ALanguagesDir) const
{
  const QString name = Language.isEmpty() ? EnglishName : Language;
  if (const QString problem = CheckName(name); !problem.isEmpty())
    throw ELanguageNameError(problem);
  // The name is checked before it is joined to the folder.
  return FindLanguageFile(ALanguagesDir, name);
}

QString TLanguageOptions::FindLanguageFile(const QString &ALanguagesDir, const QString &AName)
{
  QString dir = ALanguagesDir;
  if (!dir.isEmpty() && !dir.endsWith(u'/') && !dir.endsWith(u'\\'))
    dir += u'/';
  // The name may have been stored in another letter case ("german.LNG" for
  // German.lng): the file as it is named in the folder, which is also right
  // where the file system ignores case (Windows).
  const QString wanted = AName + LanguageFileExtension;
  const QStringList files =
    QDir(dir.isEmpty() ? u"."_s : dir).entryList({u"*"_s + LanguageFileExtension}, QDir::Files, QDir::Name);
  // The exact-case pass runs first, so with both "German.lng" and "german.lng" present, "German"
  // finds its own file.
  for (const QString &file : files)
    if (file == wanted)
      return dir + file;
  for (const QString &file : files)
    if (SameText(file, wanted))
      return dir + file;
  // The path is returned even when no such file exists; callers check that themselves.
  return dir + wanted;
}

QString TLanguageOptions::GetDisplayName() const { return Language.isEmpty() ? EnglishName : Language; }

QString TLanguageOptions::ToString() const
{
  return u"TLanguageOptions(Language=%1, LastInstallerLang=%2)"_s.arg(
    Language, LastInstallerLang.isEmpty() ? u"<empty>"_s : LastInstallerLang);
}
