#pragma once

#include "common/CommonErrors.h"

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
// or "#" are comments. Without a byte-order mark each line is decoded on its
// own: UTF-8 when it is valid UTF-8, else Latin-1 (an old ANSI line).
//
// Every line keeps the bytes it was read with, line end included, and is
// written back with exactly those bytes unless a write changed it: comments,
// keys nobody asked for, lines that are no key at all, keys before the first
// section, "[]" sections, repeated sections and bytes of another encoding
// all survive a load/save round trip. Only changed and new lines are encoded
// anew, in the file's encoding (UTF-8 for a new file, with a byte-order mark)
// and with the file's first line end (CR LF for a new file).
//
// Writing is atomic. A written value never contains a raw line break: line
// breaks become "{ENTER}", so no value can start a new key or section. Names
// that would not read back as the same key or section are refused.
//
// Not thread-safe: the owner serialises access.

enum TIniNameMode
{
  inmCaseInsensitive, // options.ini: names compare with ASCII letters folded
  inmCaseSensitive, // language files: names compare exactly
};

class EIniFileError : public EError
{
public:
  using EError::EError;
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

  // Why the last load failed.
  enum TLoadError
  {
    leNone,
    // The file could not be read (missing, no permission, not a regular
    // file): what it holds is unknown, so nothing may replace it.
    leUnreadable,
    // The file was read but is no INI text (too large, NUL bytes, broken
    // UTF-16): a copy must be kept before anything replaces it.
    leDamaged,
  };

  // Loading replaces the content only when it succeeds; on failure the
  // content is unchanged and ErrorString() and LoadError() say why. Only a
  // regular file is read: a FIFO or device is refused, never waited on.
  bool Load(const QString &AFileName);
  bool LoadFromData(const QByteArray &AData);
  void LoadFromText(const QString &AText);
  // Atomic save (temporary file + rename). False with ErrorString() on failure.
  bool Save(const QString &AFileName);
  QString ToText() const; // lines joined with their line ends, as decoded
  QByteArray ToData() const; // the file's bytes: unchanged lines as read
  QString ErrorString() const { return FErrorString; }
  TLoadError LoadError() const { return FLoadError; }
  // Lines of the last load that were neither a section, a key, a comment nor
  // blank (or a key before the first section or in a "[]" section); nothing
  // reads them, but they are written back as they were.
  int SkippedLines() const { return FSkippedLines; }
  void Clear();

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
    lkOther, // not addressable: no "=", or a key outside a named section
    lkHeader, // a section's header line
  };
  struct TLine
  {
    TLineKind Kind = lkBlank;
    QString Key; // lkKey
    QString Text; // value for lkKey, the comment line for lkComment
    // The line's bytes as read, without its line end; written back as they
    // are while Original holds.
    QByteArray Raw;
    QByteArray End; // the line end as read; empty for a new line or the last one
    bool Original = false;
  };
  struct TSection
  {
    QString Name; // empty for a "[]" section: kept, never addressed
    TLine Header;
    std::vector<TLine> Lines;
  };
  enum TEncoding
  {
    enUtf8,
    enUtf16LE,
    enUtf16BE,
  };

  QString NameKey(const QString &AName) const;
  // Every block of a section (a repeated header starts another), in file order.
  QList<qsizetype> FindBlocks(const QString &AName) const;
  const TSection *FindSection(const QString &AName) const;
  TSection *FindSection(const QString &AName);
  bool SameKey(const QString &AKey1, const QString &AKey2) const;
  const TLine *FindKey(const QString &ASection, const QString &AKey) const;
  void RebuildSectionIndex();
  static void CheckNames(const QString &ASection, const QString &AKey);
  void AddLine(const QString &AText, QByteArray ARaw, QByteArray AEnd);
  // The lines as they are written: each with its text (when changed or new)
  // and the line end it gets.
  struct TOutputLine
  {
    const TLine *Line; // nullptr for a blank line put before a new section
    QString Text;
    QByteArray End;
  };
  std::vector<TOutputLine> OutputLines() const;
  QString DecodeLine(const QByteArray &ARaw) const;
  QByteArray EncodeLine(const QString &AText) const;
  static QString LineText(const TLine &ALine);

  TIniNameMode FMode;
  TEncoding FEncoding = enUtf8;
  QByteArray FBom = "\xEF\xBB\xBF"; // as read; a new file gets the UTF-8 one
  QByteArray FLineEnd = "\r\n"; // for new lines: the file's first line end
  std::vector<TLine> FPreamble; // lines before the first section
  std::vector<TSection> FSections;
  QHash<QString, QList<qsizetype>> FSectionIndex; // NameKey(name) -> blocks in FSections
  QString FErrorString;
  TLoadError FLoadError = leNone;
  int FSkippedLines = 0;
};
