#pragma once

#include <QString>

#include <stdexcept>

class ISettingsStorage;

// The options file keeps the language choice with the main window's defaults.
inline const QString LanguageOptionsSection = QStringLiteral("Defaults");

// A language name that cannot name a file in the languages folder.
class ELanguageNameError : public std::invalid_argument
{
public:
  explicit ELanguageNameError(const QString &AMessage) : std::invalid_argument(AMessage.toStdString()) {}
  QString Message() const { return QString::fromUtf8(what()); }
};

// What a language file says about itself. FileName (the file's name without
// folder and ".lng") identifies the language.
struct TLanguageInfo
{
  QString FileName;
  QString NativeName;
  QString LanguageName;
  QString LanguageCode;
  QString Locale;

  static TLanguageInfo CreateEmpty() { return {}; }
  // The names default to the file name; the Metadata section's non-empty
  // values replace them. False when the file cannot be read (the info then
  // holds only the defaults).
  bool ReadFromFile(const QString &ALangFile);
  bool IsEmpty() const { return FileName.isEmpty() && LanguageCode.isEmpty(); }
  // Chinese, Japanese or Korean.
  bool IsCJK() const;
  // The native name, else the English name, else the file name.
  QString DisplayName() const;
  bool operator==(const TLanguageInfo &) const = default;
};

// The chosen interface language. An empty Language is the program's own English.
struct TLanguageOptions
{
  QString Language;
  // The installer's (the session's) language last taken over.
  QString LastInstallerLang;

  void SetDefaults() { *this = TLanguageOptions(); }
  void Normalize() { Language = NormalizeName(Language); }
  // "DefaultLang" and "LastInstallerLang" of section "Defaults".
  void LoadFromStorage(const ISettingsStorage &AStorage, const QString &ASection = LanguageOptionsSection);
  void SaveToStorage(ISettingsStorage &AStorage, const QString &ASection = LanguageOptionsSection) const;
  // The languages folder joined with Language (or "English") + ".lng".
  // Raises ELanguageNameError for a name that could reach outside the
  // folder ("..", "/", "\", ":") or holds a control character.
  // The file is found in any letter case of its name.
  QString GetLanguageFilePath(const QString &ALanguagesDir) const;
  bool IsDefault() const { return Language.isEmpty(); }
  QString GetDisplayName() const;
  QString ToString() const;
  bool operator==(const TLanguageOptions &) const = default;

  // A trailing ".lng" (any case) removed; "English" (any case) becomes empty.
  static QString NormalizeName(const QString &AName);
  // Empty when the name can name a language file, else why not (translated).
  static QString CheckName(const QString &AName);
  // The folder's "<name>.lng" in the name's case, else the one whose name
  // differs only in ASCII letter case, else the path in the name's case.
  // The name must have passed CheckName.
  static QString FindLanguageFile(const QString &ALanguagesDir, const QString &AName);
};
