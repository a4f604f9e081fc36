/*
 * Keeps a process-wide, mutex-guarded registry of placeholder names and their provider functions,
 * plus an optional cache of provider results. The first use of Registry() registers the built-in
 * variables. ParseVariables scans the text once from left to right while holding the lock, and
 * replaces the longest name matching at each position. RemoveTimeZone strips the zone field from
 * the locale's long time format, which is what %time% and %time_now% use.
 */
#include "delivery/SendMessageVariables.h"

#include "common/CommonText.h"
#include "languages/LanguagesTranslation.h"
#include "network/NetworkResolver.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>

#include <mutex>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Name keeps the spelling it was registered with; the registry's key is its ASCII-lower-cased
// form.
struct TVariable
{
  QString Name; // as registered
  // Cacheable false means the provider is called again on every ParseVariables call.
  TVariableProviderFunc Provider;
  bool Cacheable = true;
};

// Keys are the ASCII-lower-cased names.
struct TRegistry
{
  // Guards all three members below. It is held while providers run, so a provider must not call
  // back into TMessageVariableParser, because std::mutex is not recursive.
  std::mutex Lock;
  QHash<QString, TVariable> Variables;
  // Provider results keyed like Variables; only filled for cacheable variables while CacheEnabled
  // is set.
  QHash<QString, QString> Cache;
  bool CacheEnabled = true;
};

QString KeyOf(const QString &AName) { return AsciiLower(AName); }

// Plain, no-break (U+00A0) and narrow no-break (U+202F) spaces all count as spacing in a format
// string.
bool IsFormatSpace(QChar AChar) { return AChar == u' ' || AChar == QChar(0x00A0) || AChar == QChar(0x202F); }

QString ShortDateText(const QDateTime &ANow) { return QLocale::system().toString(ANow.date(), QLocale::ShortFormat); }

QString LongTimeText(const QDateTime &ANow)
{
  return QLocale::system().toString(ANow.time(), RegionalLongTimeFormat(QLocale::system()));
}

// Used by RegisterVariable, which runs inside Registry()'s one-time initializer; going through
// Registry() there would re-enter that initializer.
TRegistry &RegistryNoInit()
{
  static TRegistry registry;
  return registry;
}

TRegistry &Registry()
{
  // A function-local static is initialized once and thread-safely, so the built-ins are registered
  // exactly once, on first use.
  static const bool initialized = [] {
    TMessageVariableParser::RegisterBuiltInVariables();
    return true;
  }();
  (void)initialized;
  return RegistryNoInit();
}

} // namespace

QString RemoveTimeZone(const QString &AFormat)
{
  // Which characters are quoted literal text ('...'; '' is a quote).
  QList<bool> quoted(AFormat.size(), false);
  bool inQuote = false;
  for (qsizetype i = 0; i < AFormat.size(); ++i) {
    if (AFormat.at(i) == u'\'')
      inQuote = !inQuote;
    // The quote characters themselves count as quoted, so a 't' inside "'at'" or next to "''" is
    // never taken for the zone.
    quoted[i] = inQuote || AFormat.at(i) == u'\'';
  }
  QString format = AFormat;
  // From the end, so that the positions before a removal stay valid.
  for (qsizetype end = format.size(); end > 0;) {
    // Trace for "H:mm:ss (t)": the scan stops at the 't' at index 9. The brackets at 8 and 10
    // widen the range to 8..11, the space at 7 extends it to 7, and remove(7, 4) leaves "H:mm:ss".
    if (format.at(end - 1) != u't' || quoted[end - 1]) {
      --end;
      continue;
    }
    qsizetype start = end - 1;
    while (start > 0 && format.at(start - 1) == u't' && !quoted[start - 1])
      --start;
    // The zone's brackets go with it: "H:mm:ss (t)".
    qsizetype left = start, right = end;
    while (left > 0 && IsFormatSpace(format.at(left - 1)))
      --left;
    while (right < format.size() && IsFormatSpace(format.at(right)))
      ++right;
    if (left > 0 && right < format.size() && !quoted[left - 1] && !quoted[right] &&
        ((format.at(left - 1) == u'(' && format.at(right) == u')') ||
         (format.at(left - 1) == u'[' && format.at(right) == u']'))) {
      start = left - 1;
      end = right + 1;
    }
    // And the spacing that set it apart: before it, or after it at the start.
    qsizetype from = start, to = end;
    while (from > 0 && IsFormatSpace(format.at(from - 1)))
      --from;
    // Spacing after the zone is removed only when no spacing precedes it, or when it starts the
    // format. For example, "t HH:mm" becomes "HH:mm", while "HH:mm t" only loses " t".
    if (from == start || from == 0)
      while (to < format.size() && IsFormatSpace(format.at(to)))
        ++to;
    format.remove(from, to - from);
    quoted.remove(from, to - from);
    // Scanning resumes just left of the removed span, so a second zone field earlier in the format
    // is also found.
    end = from;
  }
  return Trim(format);
}

QString RegionalLongTimeFormat(const QLocale &ALocale)
{
  // Windows' long time format has no time zone; the regional formats of
  // other systems often end in one.
  return RemoveTimeZone(ALocale.timeFormat(QLocale::LongFormat));
}

void TMessageVariableParser::RegisterBuiltInVariables()
{
  // Computer and user names are cached because they are not expected to change while the process
  // runs.
  RegisterVariable(
    u"%computer_name%"_s, [] { return GetLocalComputerName(); }, true);
  RegisterVariable(
    u"%user_name%"_s, [] { return GetLocalUserName(); }, true);
  RegisterVariable(
    u"%time_now%"_s,
    []() -> QString {
      const QDateTime now = QDateTime::currentDateTime();
      return ShortDateText(now) + u' ' + LongTimeText(now);
    },
    false);
  // Time and date providers are registered without caching, so each parse reads the clock.
  RegisterVariable(
    u"%time%"_s, [] { return LongTimeText(QDateTime::currentDateTime()); }, false);
  RegisterVariable(
    u"%date%"_s, [] { return ShortDateText(QDateTime::currentDateTime()); }, false);
}

QString TMessageVariableParser::ParseVariables(const QString &AText)
{
  // Registry() runs before the lock is taken, because the first-use registration locks the same
  // mutex.
  TRegistry &registry = Registry();
  std::lock_guard lock(registry.Lock);
  if (AText.isEmpty() || registry.Variables.isEmpty())
    return AText;

  // These pointers stay valid only because the lock is held until the method returns.
  std::vector<const TVariable *> variables;
  variables.reserve(static_cast<size_t>(registry.Variables.size()));
  for (const TVariable &variable : std::as_const(registry.Variables))
    if (!variable.Name.isEmpty())
      variables.push_back(&variable);

  QHash<QString, QString> valuesThisCall;
  // The per-call memo gives every occurrence of a variable the same value within one text, even an
  // uncached one such as %time%.
  auto valueOf = [&](const TVariable &AVariable) -> QString {
    const QString key = KeyOf(AVariable.Name);
    auto done = valuesThisCall.constFind(key);
    if (done != valuesThisCall.constEnd())
      return *done;
    const bool useCache = registry.CacheEnabled && AVariable.Cacheable;
    QString value;
    auto cached = registry.Cache.constFind(key);
    if (useCache && cached != registry.Cache.constEnd())
      value = *cached;
    else {
      value = AVariable.Provider();
      if (useCache)
        registry.Cache.insert(key, value);
    }
    valuesThisCall.insert(key, value);
    return value;
  };

  QString result;
  result.reserve(AText.size());
  qsizetype pos = 0;
  const qsizetype length = AText.size();
  while (pos < length) {
    // The longest name that starts here wins, so "%time%" never eats the
    // start of a longer registered name.
    const TVariable *match = nullptr;
    // The first character prefilters candidates cheaply before the full case-insensitive
    // comparison.
    const QChar first = AsciiLowerChar(AText.at(pos));
    for (const TVariable *variable : variables) {
      const qsizetype nameLength = variable->Name.size();
      if (nameLength > length - pos || AsciiLowerChar(variable->Name.at(0)) != first)
        continue;
      // A candidate no longer than the current match is skipped, so only a longer name can replace
      // the match.
      if (match && match->Name.size() >= nameLength)
        continue;
      if (SameText(QStringView(AText).mid(pos, nameLength).toString(), variable->Name))
        match = variable;
    }
    if (match) {
      result += valueOf(*match);
      pos += match->Name.size();
    } else {
      // Text matching no name, including a lone '%', is copied through one character at a time.
      result += AText.at(pos);
      ++pos;
    }
  }
  return result;
}

void TMessageVariableParser::RegisterVariable(const QString &AVariableName, TVariableProviderFunc AProvider,
                                              bool AUseCaching)
{
  // Both checks happen before any lock, so a rejected call leaves the registry untouched.
  if (AVariableName.isEmpty())
    throw EMessageVariableException(T(u"Variable name can't be empty"_s));
  if (!AProvider)
    throw EMessageVariableException(T(u"Variable provider function cannot be nil"_s));
  // Re-registering an existing name, in any case, replaces its provider and drops its cached
  // value, so the next parse calls the new provider.
  TRegistry &registry = RegistryNoInit();
  const QString key = KeyOf(AVariableName);
  std::lock_guard lock(registry.Lock);
  registry.Variables.insert(key, TVariable{AVariableName, std::move(AProvider), AUseCaching});
  registry.Cache.remove(key);
}

void TMessageVariableParser::UnregisterVariable(const QString &AVariableName)
{
  TRegistry &registry = Registry();
  const QString key = KeyOf(AVariableName);
  std::lock_guard lock(registry.Lock);
  // Removing an unknown name does nothing.
  registry.Variables.remove(key);
  registry.Cache.remove(key);
}

bool TMessageVariableParser::IsVariableRegistered(const QString &AVariableName)
{
  TRegistry &registry = Registry();
  std::lock_guard lock(registry.Lock);
  return registry.Variables.contains(KeyOf(AVariableName));
}

bool TMessageVariableParser::IsVariableCacheable(const QString &AVariableName)
{
  TRegistry &registry = Registry();
  std::lock_guard lock(registry.Lock);
  auto it = registry.Variables.constFind(KeyOf(AVariableName));
  // An unknown name reports true here.
  return it == registry.Variables.constEnd() || it->Cacheable;
}

QStringList TMessageVariableParser::GetRegisteredVariables()
{
  TRegistry &registry = Registry();
  std::lock_guard lock(registry.Lock);
  QStringList names;
  for (const TVariable &variable : std::as_const(registry.Variables))
    names.append(variable.Name);
  return names;
}

void TMessageVariableParser::ClearCache()
{
  TRegistry &registry = Registry();
  std::lock_guard lock(registry.Lock);
  registry.Cache.clear();
}

void TMessageVariableParser::SetCacheEnabled(bool AEnabled)
{
  TRegistry &registry = Registry();
  std::lock_guard lock(registry.Lock);
  registry.CacheEnabled = AEnabled;
  // Emptying the cache when it is disabled means re-enabling it later starts from fresh provider
  // calls.
  if (!AEnabled)
    registry.Cache.clear();
}

int TMessageVariableParser::GetVariableCount()
{
  TRegistry &registry = Registry();
  std::lock_guard lock(registry.Lock);
  return static_cast<int>(registry.Variables.size());
}

int TMessageVariableParser::GetCachedCount()
{
  TRegistry &registry = Registry();
  std::lock_guard lock(registry.Lock);
  return static_cast<int>(registry.Cache.size());
}
