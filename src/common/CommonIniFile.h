#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

// A small INI document of our own for options.ini and the language files.
//
// Reading accepts UTF-8 with or without a byte-order mark, UTF-16 with one,
// and CR LF, LF or lone CR line ends. A line is split at its first "=", and
// key and value are trimmed at both ends (every character <= U+0020) as
// Windows does; nothing inside a value is touched. Lines that begin with ";"
// or "#" are comments. The order of sections, keys and comments is kept, and
// so are keys nobody asked for, so a file survives a load/save round trip.
//
// Writing produces UTF-8 with a byte-order mark and CR LF (the rule for files
// we exchange), atomically. A written value never contains a raw line break:
// line breaks become "{ENTER}", so no value can start a new key or section.
// Names that would not read back as the same key or section are refused.
//
// Not thread-safe: the owner serialises access.

enum TIniNameMode
{
  inmCaseInsensitive, // options.ini: names compare with ASCII letters folded
  inmCaseSensitive,   // language files: names compare exactly
};

class EIniFileError : public std::runtime_error
{
public:
  explicit EIniFileError(const QString &AMessage)
    : std::runtime_error(AMessage.toStdString()), FMessage(AMessage)
  {
  }
  const QString &Message() const { return FMessage; }

private:
  QString FMessage;
};

struct TIniKeyValue
{
  QString Key;
  QString Value;
  bool operator==(const TIniKeyValue &) const = default;
};

class TIniFile
{
public:
  // Files larger than this are refused: a language or options file is a few
  // hundred kilobytes at most, and a huge one must not exhaust memory.
  static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

  explicit TIniFile(TIniNameMode AMode = inmCaseInsensitive);

  TIniNameMode NameMode() const { return FMode; }

  // Loading replaces the content only when it succeeds; on failure the
  // content is unchanged and ErrorString() says why.
  bool Load(const QString &AFileName);
  bool LoadFromData(const QByteArray &AData);
  void LoadFromText(const QString &AText);
  // Atomic save (temporary file + rename). False with ErrorString() on failure.
  bool Save(const QString &AFileName);
  QString ToText() const;     // lines joined with CR LF
  QByteArray ToData() const;  // UTF-8 with BOM
  QString ErrorString() const { return FErrorString; }
  // Lines of the last load that were neither a section, a key, a comment nor
  // blank (or a key before the first section); they are not written back.
  int SkippedLines() const { return FSkippedLines; }
  void Clear();

  // Decodes file bytes: UTF-16 by its byte-order mark, else UTF-8 (a BOM is
  // dropped); bytes that are not valid UTF-8 are read as Latin-1, the likely
  // encoding of an old ANSI file.
  static QString DecodeText(const QByteArray &AData);

  QStringList Sections() const;
  bool SectionExists(const QString &ASection) const;
  bool ValueExists(const QString &ASection, const QString &AKey) const;
  // The key names of a section in file order.
  QStringList ReadSection(const QString &ASection) const;
  // Every key and value of a section in file order (duplicates included).
  QList<TIniKeyValue> ReadSectionValues(const QString &ASection) const;

  QString ReadString(const QString &ASection, const QString &AKey, const QString &ADefault = {}) const;
  // Decimal or "0x" hexadecimal; anything else, or out of range, gives the default.
  int ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const;
  std::int64_t ReadInt64(const QString &ASection, const QString &AKey, std::int64_t ADefault) const;
  // "1"/"0", "true"/"false", "yes"/"no", "on"/"off" (any case), or an integer (non-zero = true).
  bool ReadBool(const QString &ASection, const QString &AKey, bool ADefault) const;
  // Always "." as the decimal separator, whatever the locale; non-finite gives the default.
  double ReadFloat(const QString &ASection, const QString &AKey, double ADefault) const;

  // Raise EIniFileError for a section or key name that would not read back
  // as itself (empty, untrimmed, control characters, "]" in a section name,
  // "=" in a key, a key starting with "[", ";" or "#").
  void WriteString(const QString &ASection, const QString &AKey, const QString &AValue);
  void WriteInteger(const QString &ASection, const QString &AKey, std::int64_t AValue);
  void WriteBool(const QString &ASection, const QString &AKey, bool AValue);
  void WriteFloat(const QString &ASection, const QString &AKey, double AValue);

  void EraseSection(const QString &ASection);
  void DeleteKey(const QString &ASection, const QString &AKey);

  // The value as it will be stored: line breaks encoded, ends trimmed.
  static QString StoredValue(const QString &AValue);
  static bool IsValidSectionName(const QString &AName);
  static bool IsValidKeyName(const QString &AName);
  // Decimal or "0x" hexadecimal with an optional sign; false when it does not fit.
  static bool ParseInt64(const QString &AText, std::int64_t &AValue);

private:
  enum TLineKind
  {
    lkKey,
    lkComment,
    lkBlank,
  };
  struct TLine
  {
    TLineKind Kind = lkBlank;
    QString Key;  // lkKey
    QString Text; // value for lkKey, the comment line for lkComment
  };
  struct TSection
  {
    QString Name;
    std::vector<TLine> Lines;
  };

  QString NameKey(const QString &AName) const;
  const TSection *FindSection(const QString &AName) const;
  TSection *FindSection(const QString &AName);
  const TLine *FindKey(const TSection &ASection, const QString &AKey) const;
  void RebuildSectionIndex();
  static void CheckNames(const QString &ASection, const QString &AKey);

  TIniNameMode FMode;
  std::vector<TLine> FPreamble; // comments and blank lines before the first section
  std::vector<TSection> FSections;
  QHash<QString, size_t> FSectionIndex; // NameKey(name) -> index into FSections
  QString FErrorString;
  int FSkippedLines = 0;
};
