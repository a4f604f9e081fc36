#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// A section/key store for the user's settings. Reads never fail: a missing
// key or a value of the wrong form yields the caller's default.
class ISettingsStorage
{
public:
  virtual ~ISettingsStorage() = default;

  virtual QString ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const = 0;
  virtual void WriteString(const QString &ASection, const QString &AKey, const QString &AValue) = 0;
  virtual int ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const = 0;
  virtual void WriteInteger(const QString &ASection, const QString &AKey, int AValue) = 0;
  virtual bool ReadBool(const QString &ASection, const QString &AKey, bool ADefault) const = 0;
  virtual void WriteBool(const QString &ASection, const QString &AKey, bool AValue) = 0;
  virtual double ReadFloat(const QString &ASection, const QString &AKey, double ADefault) const = 0;
  virtual void WriteFloat(const QString &ASection, const QString &AKey, double AValue) = 0;
  virtual QDateTime ReadDateTime(const QString &ASection, const QString &AKey, const QDateTime &ADefault) const = 0;
  virtual void WriteDateTime(const QString &ASection, const QString &AKey, const QDateTime &AValue) = 0;
  virtual bool ValueExists(const QString &ASection, const QString &AKey) const = 0;
  virtual bool SectionExists(const QString &ASection) const = 0;
  virtual void DeleteSection(const QString &ASection) = 0;
  virtual void DeleteKey(const QString &ASection, const QString &AKey) = 0;
  // "key=value" lines of a section, in file order.
  virtual QStringList ReadSection(const QString &ASection) const = 0;
  virtual QStringList ReadSectionKeys(const QString &ASection) const = 0;
  virtual QStringList ReadSections() const = 0;
  // True and the value when the key exists and holds a value of the type;
  // false and an empty value (0, false) otherwise.
  virtual bool TryReadString(const QString &ASection, const QString &AKey, QString &AValue) const = 0;
  virtual bool TryReadInteger(const QString &ASection, const QString &AKey, int &AValue) const = 0;
  virtual bool TryReadBool(const QString &ASection, const QString &AKey, bool &AValue) const = 0;
  virtual bool TryReadFloat(const QString &ASection, const QString &AKey, double &AValue) const = 0;
  // Writes pending changes to disk; false when that failed.
  virtual bool Flush() = 0;
};
using ISettingsStoragePtr = std::shared_ptr<ISettingsStorage>;

// The value forms of the options file, shared by every storage, so that a
// value means the same whatever the machine's regional settings are:
// - integers in decimal (32-bit signed; anything else is "not a number");
// - Booleans written as 1 and 0, read as false for 0, true for any other number;
// - floats with "." as the decimal mark and no grouping, in the shortest form
//   that reads back exactly; a value with a "," mark (the older regional form)
//   is still accepted;
// - date-times as "yyyy-mm-dd hh:nn:ss" in local time; the older form, a
//   plain number of days since 1899-12-30, is still accepted;
// - strings never hold a line break: CR LF, CR and LF are written as "{ENTER}",
//   so a value taken from outside cannot start a new key or section.
namespace SettingsValues {
std::optional<int> ParseInteger(const QString &AText);
std::optional<bool> ParseBool(const QString &AText);
std::optional<double> ParseFloat(const QString &AText);
QString FormatFloat(double AValue);
std::optional<QDateTime> ParseDateTime(const QString &AText);
QString FormatDateTime(const QDateTime &AValue);
QString SingleLine(const QString &AText);
} // namespace SettingsValues

// Implements the typed reads and writes and the Try... reads once, on top of
// the string operations of a concrete storage.
class TSettingsStorageBase : public ISettingsStorage
{
public:
  // Line breaks are encoded before the value reaches the store.
  void WriteString(const QString &ASection, const QString &AKey, const QString &AValue) final;
  int ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const override;
  void WriteInteger(const QString &ASection, const QString &AKey, int AValue) override;
  bool ReadBool(const QString &ASection, const QString &AKey, bool ADefault) const override;
  void WriteBool(const QString &ASection, const QString &AKey, bool AValue) override;
  double ReadFloat(const QString &ASection, const QString &AKey, double ADefault) const override;
  void WriteFloat(const QString &ASection, const QString &AKey, double AValue) override;
  QDateTime ReadDateTime(const QString &ASection, const QString &AKey, const QDateTime &ADefault) const override;
  void WriteDateTime(const QString &ASection, const QString &AKey, const QDateTime &AValue) override;

  bool TryReadString(const QString &ASection, const QString &AKey, QString &AValue) const override;
  bool TryReadInteger(const QString &ASection, const QString &AKey, int &AValue) const override;
  bool TryReadBool(const QString &ASection, const QString &AKey, bool &AValue) const override;
  bool TryReadFloat(const QString &ASection, const QString &AKey, double &AValue) const override;

protected:
  // Stores a value that holds no line break.
  virtual void WriteValue(const QString &ASection, const QString &AKey, const QString &AValue) = 0;
};
