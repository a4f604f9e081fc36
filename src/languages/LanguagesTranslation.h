#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <shared_mutex>

struct QMetaObject;

// Looks up the translation of an English source text in the loaded language
// file; "{ENTER}" in the result becomes CR LF. Safe from any thread.
QString T(const QString &AMessage);

class ITranslator
{
public:
  virtual ~ITranslator() = default;
  // The new value of a window property ("<class>.<component>.<property>").
  virtual QString Translate(const QString &AText) const = 0;
  // The translation of an English message text.
  virtual QString TranslateMessage(const QString &AMessage) const = 0;
};

// One entry of the Translations section below a class prefix: the path after
// the first "." and the value to set.
struct TTranslationEntry
{
  QString Path;
  QString Value;
  bool operator==(const TTranslationEntry &) const = default;
};
using TTranslationEntries = QList<TTranslationEntry>;

// The translation service: one language file loaded at a time, answered from
// any thread under a reader/writer lock (std::shared_mutex). A language file is an INI file with
// case-sensitive names:
//   [Metadata]      NativeName, LanguageName, LanguageCode, Locale
//   [Translations]  <class without "T">.<component>...<property>=<value>
//   [Messages]      <English text>=<translated text>
// In keys "{LB}" stands for "[" and "{EQ}" for "="; in values "{ENTER}" for CR LF.
class TLangChanger final : public ITranslator
{
public:
  static TLangChanger &Instance();
  static bool IsInstanceAlive();
  // The lookup the whole program uses; the text itself while no instance exists.
  static QString T(const QString &AMessage);

  // Setting a different (trimmed) name loads that file. A name that is empty
  // or names no file empties every cache, so nothing of the previous
  // language remains; so does a file that cannot be read (logged).
  QString LangFile() const;
  void SetLangFile(const QString &AFileName);

  // The item separator of list properties; an empty or blank value means ",".
  QString Separator() const;
  void SetSeparator(const QString &ASeparator);
  QChar SeparatorChar() const;

  QString Translate(const QString &AText) const override;
  QString TranslateMessage(const QString &AMessage) const override;

  // The Translations entries whose key starts with APrefix + ".", in file order.
  TTranslationEntries FormEntries(const QString &APrefix) const;
  // The class name of AClass and of each base class, a leading "T" removed,
  // most derived first ("TPigeonpostForm" -> "PigeonpostForm", "QMainWindow", ...).
  QStringList ClassNames(const QMetaObject *AClass);

  static QString UnescapeKey(const QString &AKey);
  static QString UnescapeValue(const QString &AValue);
  static QString ClassNameWithoutT(const QString &AClassName);

private:
  TLangChanger() = default;

  struct TCaches
  {
    QHash<QString, QString> Translations;
    QHash<QString, QString> Messages;
    QHash<QString, TTranslationEntries> FormIndex;
  };
  static bool LoadCaches(const QString &AFileName, TCaches &ACaches, QString &AError);

  static std::atomic<TLangChanger *> FInstance;
  static std::mutex FInstanceLock;

  // Serialises changes of the file; the file is read outside FCacheLock so
  // that lookups on other threads never wait for the disk.
  std::mutex FLoadLock;
  // std::shared_mutex rather than QReadWriteLock: ThreadSanitizer sees the
  // former's ordering, not the latter's (Qt is not built instrumented).
  mutable std::shared_mutex FCacheLock;
  QString FLangFile;
  QString FSeparator = QStringLiteral(",");
  TCaches FCaches;
  QHash<const QMetaObject *, QStringList> FClassHierarchyCache;
};
