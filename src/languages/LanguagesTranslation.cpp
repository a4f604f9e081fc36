/*
 * Keeps one language file's texts in memory for lookups from any thread. SetLangFile reads a file
 * into a local TCaches while holding only FLoadLock. It then swaps the result in under the
 * exclusive FCacheLock and clears the class-name cache. Translate, TranslateMessage and
 * FormEntries read under the shared lock, and with no file set they return their input unchanged.
 * The free T and the static T both go through the process-wide instance, which is created on first
 * Instance() and never deleted.
 */
#include "languages/LanguagesTranslation.h"

#include "common/CommonIniFile.h"
#include "common/CommonText.h"
#include "logging/LoggingLogger.h"

#include <QFileInfo>
#include <QMetaObject>

using namespace Qt::StringLiterals;

namespace {
const QString LogCategory = u"LangChanger"_s;

// Replaces the tokens in one left-to-right pass, so that the result of one
// replacement is never read as part of another token.
QString ReplaceTokens(const QString &AText, std::initializer_list<std::pair<QStringView, QStringView>> ATokens)
{
  // Without "{" no token can match, so the text is returned as it is.
  if (!AText.contains(u'{'))
    return AText;
  QString result;
  result.reserve(AText.size());
  for (qsizetype i = 0; i < AText.size();) {
    bool replaced = false;
    if (AText.at(i) == u'{') {
      for (const auto &[token, replacement] : ATokens) {
        // Example with "{LB}" → "[" and "{EQ}" → "=": "{LB}EQ}" gives "[EQ}", not "[=", because
        // scanning resumes after the replaced token.
        if (QStringView(AText).mid(i).startsWith(token)) {
          result += replacement;
          i += token.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced)
      result += AText.at(i++);
  }
  return result;
}
} // namespace

QString T(const QString &AMessage) { return TLangChanger::T(AMessage); }

std::atomic<TLangChanger *> TLangChanger::FInstance{nullptr};
std::mutex TLangChanger::FInstanceLock;

TLangChanger &TLangChanger::Instance()
{
  // This is double-checked creation. The acquire load pairs with the release store below, so a
  // thread that sees the pointer also sees the finished object.
  TLangChanger *instance = FInstance.load(std::memory_order_acquire);
  if (!instance) {
    std::lock_guard lock(FInstanceLock);
    instance = FInstance.load(std::memory_order_relaxed);
    if (!instance) {
      // Lives until the process ends: worker threads may translate until the very end.
      instance = new TLangChanger();
      FInstance.store(instance, std::memory_order_release);
    }
  }
  return *instance;
}

bool TLangChanger::IsInstanceAlive() { return FInstance.load(std::memory_order_acquire) != nullptr; }

QString TLangChanger::T(const QString &AMessage)
{
  TLangChanger *instance = FInstance.load(std::memory_order_acquire);
  // Without an instance the text comes back untranslated, but still goes through DecodeLineBreaks.
  const QString text = instance ? instance->TranslateMessage(AMessage) : AMessage;
  // The English source texts may carry "{ENTER}" themselves.
  return DecodeLineBreaks(text);
}

QString TLangChanger::UnescapeKey(const QString &AKey)
{
  return ReplaceTokens(AKey, {{u"{LB}", u"["}, {u"{EQ}", u"="}});
}

QString TLangChanger::UnescapeValue(const QString &AValue) { return ReplaceTokens(AValue, {{u"{ENTER}", u"\r\n"}}); }

QString TLangChanger::ClassNameWithoutT(const QString &AClassName)
{
  // Qt spells classes in namespaces "ns::TName"; the files name the class only.
  const qsizetype colons = AClassName.lastIndexOf(u"::"_s);
  // Example: "ns::TMainForm" gives "MainForm". A lone "T" and a name such as "QMainWindow" stay
  // unchanged.
  const QString name = colons < 0 ? AClassName : AClassName.mid(colons + 2);
  return name.size() > 1 && name.startsWith(u'T') ? name.mid(1) : name;
}

QString TLangChanger::LangFile() const
{
  std::shared_lock lock(FCacheLock);
  return FLangFile;
}

bool TLangChanger::LoadCaches(const QString &AFileName, TCaches &ACaches, QString &AError)
{
  TIniFile ini(inmCaseSensitive);
  if (!ini.Load(AFileName)) {
    AError = ini.ErrorString();
    return false;
  }
  QStringList order; // Translations keys in the order of their first appearance
  for (const TIniKeyValue &entry : ini.ReadSectionValues(u"Translations"_s)) {
    const QString key = UnescapeKey(entry.Key);
    // The order records each key's first appearance, while the hash keeps the last value for that
    // key.
    if (!ACaches.Translations.contains(key))
      order.append(key);
    // A later duplicate replaces an earlier one.
    ACaches.Translations.insert(key, UnescapeValue(entry.Value));
  }
  for (const TIniKeyValue &entry : ini.ReadSectionValues(u"Messages"_s))
    ACaches.Messages.insert(UnescapeKey(entry.Key), UnescapeValue(entry.Value));
  for (const QString &key : std::as_const(order)) {
    const qsizetype dot = key.indexOf(u'.');
    if (dot < 0)
      continue;
    // The key is split at the first dot: "MainForm.btnOk.Caption" goes under "MainForm" with path
    // "btnOk.Caption". The value is read from Translations, so it is the last duplicate's. Keys
    // without a dot are found only through Translate.
    ACaches.FormIndex[key.left(dot)].append({key.mid(dot + 1), ACaches.Translations.value(key)});
  }
  return true;
}

void TLangChanger::SetLangFile(const QString &AFileName)
{
  const QString fileName = Trim(AFileName);
  // FLoadLock serialises loads. LangFile takes FCacheLock, which is a different lock. Setting the
  // same name again returns early and does not reread the file.
  std::lock_guard loadLock(FLoadLock);
  if (fileName == LangFile())
    return;
  TCaches caches;
  QString error;
  bool failed = false;
  // A missing file, or none (English), leaves the caches empty: keeping the
  // previous language's texts would mix two languages on screen.
  if (!fileName.isEmpty() && QFileInfo(fileName).isFile())
    failed = !LoadCaches(fileName, caches, error);
  if (failed)
    caches = TCaches();
  {
    // The file name is recorded even when loading failed, so setting the same name again does not
    // retry the load.
    std::unique_lock lock(FCacheLock);
    FLangFile = fileName;
    FCaches = std::move(caches);
    FClassHierarchyCache.clear();
  }
  if (failed)
    LogError(LogCategory, u"Couldn't load language file %s: %s"_s, fileName, error);
}

QString TLangChanger::Separator() const
{
  std::shared_lock lock(FCacheLock);
  return FSeparator;
}

void TLangChanger::SetSeparator(const QString &ASeparator)
{
  std::unique_lock lock(FCacheLock);
  // A blank value becomes ",", so FSeparator is never empty and the at(0) in SeparatorChar always
  // has a character.
  FSeparator = Trim(ASeparator).isEmpty() ? u","_s : ASeparator;
}

QChar TLangChanger::SeparatorChar() const
{
  std::shared_lock lock(FCacheLock);
  return FSeparator.at(0);
}

QString TLangChanger::Translate(const QString &AText) const
{
  if (AText.isEmpty())
    return AText;
  std::shared_lock lock(FCacheLock);
  if (FLangFile.isEmpty())
    return AText;
  // When a file is set but is missing or unreadable, the caches are empty, so the text comes back
  // unchanged.
  return FCaches.Translations.value(AText, AText);
}

QString TLangChanger::TranslateMessage(const QString &AMessage) const
{
  if (AMessage.isEmpty())
    return AMessage;
  std::shared_lock lock(FCacheLock);
  if (FLangFile.isEmpty())
    return AMessage;
  return FCaches.Messages.value(AMessage, AMessage);
}

TTranslationEntries TLangChanger::FormEntries(const QString &APrefix) const
{
  std::shared_lock lock(FCacheLock);
  // An unknown prefix gives an empty list.
  return FCaches.FormIndex.value(APrefix);
}

QStringList TLangChanger::ClassNames(const QMetaObject *AClass)
{
  // A null class gives an empty list, and nothing is cached for it.
  if (!AClass)
    return {};
  {
    std::shared_lock lock(FCacheLock);
    auto found = FClassHierarchyCache.constFind(AClass);
    if (found != FClassHierarchyCache.cend())
      return *found;
  }
  // The list is built without the lock held. Two threads may build the same list at once; each
  // inserts an equal value.
  QStringList names;
  for (const QMetaObject *meta = AClass; meta; meta = meta->superClass())
    names.append(ClassNameWithoutT(QString::fromLatin1(meta->className())));
  std::unique_lock lock(FCacheLock);
  FClassHierarchyCache.insert(AClass, names);
  return names;
}
