#pragma once

#include "common/CommonErrors.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

// Placeholders such as "%computer_name%" in a message's title and text,
// replaced by the sending computer's current values. A variable's name is the
// whole placeholder, percent signs included, compared ignoring ASCII case.

// A Qt time format without its time zone ("t"), together with the brackets
// around it and the spacing that sets it apart: "H:mm:ss (t)" -> "H:mm:ss".
QString RemoveTimeZone(const QString &AFormat);
// The locale's long time format without the zone (what %time% shows).
QString RegionalLongTimeFormat(const QLocale &ALocale);

using TVariableProviderFunc = std::function<QString()>;

class EMessageVariableException : public EError
{
public:
  using EError::EError;
};

// Process-wide registry; never instantiated.
class TMessageVariableParser
{
public:
  TMessageVariableParser() = delete;

  // Replaces every registered variable in one left-to-right pass: a value
  // that is put into the text is never searched for placeholders again, so a
  // user or computer name containing "%date%" stays as it is. Each variable's
  // value is taken once per call. A provider's exception leaves this call.
  static QString ParseVariables(const QString &AText);

  static void RegisterVariable(const QString &AVariableName, TVariableProviderFunc AProvider, bool AUseCaching);
  static void UnregisterVariable(const QString &AVariableName);
  static bool IsVariableRegistered(const QString &AVariableName);
  static bool IsVariableCacheable(const QString &AVariableName);
  static QStringList GetRegisteredVariables();
  static void ClearCache();
  static void SetCacheEnabled(bool AEnabled);
  static int GetVariableCount();
  static int GetCachedCount();

  // Registers the five built-in variables (done once when the registry is
  // first used; tests call it again to restore them).
  static void RegisterBuiltInVariables();
};
