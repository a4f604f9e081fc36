#pragma once

#include "common/CommonText.h"

#include <QList>
#include <QString>

#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

// The keys of one option group, declared once: load, save and clamping walk
// this table, and the preferences dialog reads it to know each option's type,
// default and range. The defaults are those of the record's own member
// initializers, so they are not spelled a second time here.

enum class TOptionType
{
  Bool,
  Integer, // a number between Min and Max
  Choice, // an ordinal from Choices; anything else becomes Fallback
  String, // one line
  Text, // may hold line breaks, kept as "{ENTER}" in the file
};

using TOptionValue = std::variant<bool, int, QString>;

// What one key is, without the record it belongs to.
struct TOptionKeyInfo
{
  QString Section;
  QString Key;
  TOptionType Type = TOptionType::Integer;
  TOptionValue Default;
  int Min = std::numeric_limits<int>::min();
  int Max = std::numeric_limits<int>::max();
  QList<int> Choices;
  int Fallback = 0;
  // Only the low byte of the stored number counts (a field kept in a byte).
  bool LowByte = false;
};

// A value clamping changed.
struct TOptionCorrection
{
  QString Key;
  int From = 0;
  int To = 0;
};

// Reads, writes and clamps one key. The storage is any object with the
// settings storage's ReadString/ReadInteger/ReadBool and Write... operations.
namespace OptionKeys {
// A missing key, or one whose value is not of the key's type, gives ADefault.
template <class S> TOptionValue Read(S &AStorage, const TOptionKeyInfo &AKey, const TOptionValue &ADefault)
{
  if (ADefault.index() != AKey.Default.index())
    return AKey.Default;
  switch (AKey.Type) {
  case TOptionType::Bool:
    return AStorage.ReadBool(AKey.Section, AKey.Key, std::get<bool>(ADefault));
  case TOptionType::Integer:
  case TOptionType::Choice:
    return AStorage.ReadInteger(AKey.Section, AKey.Key, std::get<int>(ADefault));
  case TOptionType::String:
    return AStorage.ReadString(AKey.Section, AKey.Key, std::get<QString>(ADefault));
  case TOptionType::Text:
    return DecodeLineBreaks(AStorage.ReadString(AKey.Section, AKey.Key, std::get<QString>(ADefault)));
  }
  return ADefault;
}

template <class S> void Write(S &AStorage, const TOptionKeyInfo &AKey, const TOptionValue &AValue)
{
  switch (AKey.Type) {
  case TOptionType::Bool:
    AStorage.WriteBool(AKey.Section, AKey.Key, std::get<bool>(AValue));
    break;
  case TOptionType::Integer:
  case TOptionType::Choice:
    AStorage.WriteInteger(AKey.Section, AKey.Key, std::get<int>(AValue));
    break;
  case TOptionType::String:
    AStorage.WriteString(AKey.Section, AKey.Key, std::get<QString>(AValue));
    break;
  case TOptionType::Text:
    AStorage.WriteString(AKey.Section, AKey.Key, EncodeLineBreaks(std::get<QString>(AValue)));
    break;
  }
}

// The value brought into the key's range or choices; AValue itself when it is
// already there or is no number.
TOptionValue Clamped(const TOptionKeyInfo &AKey, const TOptionValue &AValue);
} // namespace OptionKeys

template <class T> class TOptionTable
{
public:
  struct TKey
  {
    TOptionKeyInfo Info;
    std::function<TOptionValue(const T &)> Get;
    std::function<void(T &, const TOptionValue &)> Set;
    bool FallbackGiven = false;

    TKey WithLowByte() &&
    {
      Info.LowByte = true;
      return std::move(*this);
    }
  };

  static TKey Bool(QString AKey, bool T::*AMember)
  {
    TKey key;
    key.Info.Key = std::move(AKey);
    key.Info.Type = TOptionType::Bool;
    key.Get = [AMember](const T &ARecord) { return TOptionValue(ARecord.*AMember); };
    key.Set = [AMember](T &ARecord, const TOptionValue &AValue) { ARecord.*AMember = std::get<bool>(AValue); };
    return key;
  }
  // M is int, or an unsigned or enumeration type stored as its number.
  template <class M> static TKey Integer(QString AKey, M T::*AMember, int AMin = std::numeric_limits<int>::min(),
                                         int AMax = std::numeric_limits<int>::max())
  {
    TKey key = Number(std::move(AKey), AMember);
    key.Info.Type = TOptionType::Integer;
    key.Info.Min = AMin;
    key.Info.Max = AMax;
    return key;
  }
  // Without AFallback a value not in AChoices becomes the default.
  template <class M>
  static TKey Choice(QString AKey, M T::*AMember, QList<int> AChoices, std::optional<int> AFallback = {})
  {
    TKey key = Number(std::move(AKey), AMember);
    key.Info.Type = TOptionType::Choice;
    key.Info.Choices = std::move(AChoices);
    key.Info.Fallback = AFallback.value_or(0);
    key.FallbackGiven = AFallback.has_value();
    return key;
  }
  static TKey String(QString AKey, QString T::*AMember)
  {
    TKey key;
    key.Info.Key = std::move(AKey);
    key.Info.Type = TOptionType::String;
    key.Get = [AMember](const T &ARecord) { return TOptionValue(ARecord.*AMember); };
    key.Set = [AMember](T &ARecord, const TOptionValue &AValue) { ARecord.*AMember = std::get<QString>(AValue); };
    return key;
  }
  static TKey Text(QString AKey, QString T::*AMember)
  {
    TKey key = String(std::move(AKey), AMember);
    key.Info.Type = TOptionType::Text;
    return key;
  }

  // Every key in ASection, in the order the file lists them.
  TOptionTable(const QString &ASection, std::vector<TKey> AKeys) : FSection(ASection), FKeys(std::move(AKeys))
  {
    const T defaults{};
    for (TKey &key : FKeys) {
      key.Info.Section = ASection;
      key.Info.Default = key.Get(defaults);
      if (key.Info.Type == TOptionType::Choice && !key.FallbackGiven)
        key.Info.Fallback = std::get<int>(key.Info.Default);
    }
  }

  // Each key's value from the storage, or its default. A choice not in its
  // list is replaced here already, before the number is narrowed to the
  // field's type (a stored 258 must not pass as 2); other ranges are left to
  // Clamp.
  template <class S> void Load(S &AStorage, T &ARecord) const
  {
    for (const TKey &key : FKeys)
      key.Set(ARecord, Stored(key.Info, OptionKeys::Read(AStorage, key.Info, key.Info.Default)));
  }
  // The same, with the value each field holds as its default: for a group
  // whose defaults depend on where it is loaded (a screen's size).
  template <class S> void LoadOver(S &AStorage, T &ARecord) const
  {
    for (const TKey &key : FKeys)
      key.Set(ARecord, Stored(key.Info, OptionKeys::Read(AStorage, key.Info, key.Get(ARecord))));
  }
  template <class S> void Save(S &AStorage, const T &ARecord) const
  {
    for (const TKey &key : FKeys)
      OptionKeys::Write(AStorage, key.Info, key.Get(ARecord));
  }
  // Brings every number into its range or choices; returns what it changed.
  std::vector<TOptionCorrection> Clamp(T &ARecord) const
  {
    std::vector<TOptionCorrection> corrections;
    for (const TKey &key : FKeys) {
      const TOptionValue value = key.Get(ARecord);
      const TOptionValue clamped = OptionKeys::Clamped(key.Info, value);
      if (clamped != value) {
        corrections.push_back({key.Info.Key, std::get<int>(value), std::get<int>(clamped)});
        key.Set(ARecord, clamped);
      }
    }
    return corrections;
  }

  const QString &Section() const { return FSection; }
  std::vector<TOptionKeyInfo> Keys() const
  {
    std::vector<TOptionKeyInfo> keys;
    keys.reserve(FKeys.size());
    for (const TKey &key : FKeys)
      keys.push_back(key.Info);
    return keys;
  }
  // The key named AKey (letters compared as written); nullptr when there is none.
  const TOptionKeyInfo *Find(const QString &AKey) const
  {
    for (const TKey &key : FKeys)
      if (key.Info.Key == AKey)
        return &key.Info;
    return nullptr;
  }

private:
  static TOptionValue Stored(const TOptionKeyInfo &AKey, TOptionValue AValue)
  {
    if (AKey.Type != TOptionType::Choice)
      return AValue;
    if (AKey.LowByte)
      AValue = std::get<int>(AValue) & 0xFF;
    return OptionKeys::Clamped(AKey, AValue);
  }

  template <class M> static TKey Number(QString AKey, M T::*AMember)
  {
    TKey key;
    key.Info.Key = std::move(AKey);
    key.Get = [AMember](const T &ARecord) { return TOptionValue(static_cast<int>(ARecord.*AMember)); };
    key.Set = [AMember](T &ARecord, const TOptionValue &AValue) {
      ARecord.*AMember = static_cast<M>(std::get<int>(AValue));
    };
    return key;
  }

  QString FSection;
  std::vector<TKey> FKeys;
};
