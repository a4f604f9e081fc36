#include "common/CommonIniFile.h"

#include "common/CommonAtomicFile.h"
#include "common/CommonText.h"
#include "platform/FileAccess.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {
bool HasControlChar(const QString &AText)
{
  for (const QChar c : AText)
    if (c.unicode() < 0x20)
      return true;
  return false;
}

bool IsCommentStart(QChar AChar) { return AChar == u';' || AChar == u'#'; }

bool IsDigitOf(QChar AChar, int ABase)
{
  const char16_t c = AChar.unicode();
  if (c >= u'0' && c <= u'9')
    return true;
  return ABase == 16 && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'));
}
} // namespace

bool TIniFile::ParseInt64(const QString &AText, std::int64_t &AValue)
{
  QStringView digits(AText);
  bool negative = false;
  if (digits.startsWith(u'-') || digits.startsWith(u'+')) {
    negative = digits.front() == u'-';
    digits = digits.mid(1);
  }
  int base = 10;
  if (digits.startsWith(u"0x"_s, Qt::CaseInsensitive)) {
    base = 16;
    digits = digits.mid(2);
  }
  // toULongLong would accept signs, prefixes and spaces of its own: only plain digits pass.
  if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [base](QChar c) { return IsDigitOf(c, base); }))
    return false;
  bool ok = false;
  const qulonglong magnitude = digits.toULongLong(&ok, base);
  constexpr qulonglong maxPositive = qulonglong(std::numeric_limits<std::int64_t>::max());
  if (!ok || magnitude > maxPositive + (negative ? 1 : 0))
    return false;
  if (negative)
    AValue = magnitude == maxPositive + 1 ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(magnitude);
  else
    AValue = std::int64_t(magnitude);
  return true;
}

TIniFile::TIniFile(TIniNameMode AMode) : FMode(AMode) {}

void TIniFile::Clear()
{
  FPreamble.clear();
  FSections.clear();
  FSectionIndex.clear();
  FSkippedLines = 0;
  FEncoding = enUtf8;
  FBom = "\xEF\xBB\xBF";
  FLineEnd = "\r\n";
}

QString TIniFile::NameKey(const QString &AName) const
{
  return FMode == inmCaseInsensitive ? AsciiLower(AName) : AName;
}

namespace {
bool IsUtf8(QByteArrayView ABytes)
{
  // decode() converts only when its result is taken as a string.
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString text = decoder.decode(ABytes);
  // A sequence cut off at the end waits for more bytes instead of failing:
  // one more plain byte makes it fail.
  text = decoder.decode(QByteArrayView("\n"));
  return !decoder.hasError();
}
} // namespace

QString TIniFile::DecodeLine(const QByteArray &ARaw) const
{
  switch (FEncoding) {
  case enUtf16LE:
    return QStringDecoder(QStringDecoder::Utf16LE).decode(ARaw);
  case enUtf16BE:
    return QStringDecoder(QStringDecoder::Utf16BE).decode(ARaw);
  default:
    // Line by line: one line of an old ANSI editor must not turn the UTF-8
    // of every other line into mojibake.
    return IsUtf8(ARaw) ? QString::fromUtf8(ARaw) : QString::fromLatin1(ARaw);
  }
}

QByteArray TIniFile::EncodeLine(const QString &AText) const
{
  switch (FEncoding) {
  case enUtf16LE:
    return QStringEncoder(QStringEncoder::Utf16LE).encode(AText);
  case enUtf16BE:
    return QStringEncoder(QStringEncoder::Utf16BE).encode(AText);
  default:
    return AText.toUtf8();
  }
}

bool TIniFile::Load(const QString &AFileName)
{
  std::string data;
  std::u16string error;
  switch (platform::ReadRegularFile(AFileName.toStdU16String(), MaxFileSize, data, error)) {
  case platform::TFileReadResult::Ok:
    return LoadFromData(QByteArray(data.data(), qsizetype(data.size())));
  case platform::TFileReadResult::TooLarge:
    FErrorString = u"The file is larger than %1 bytes"_s.arg(MaxFileSize);
    FLoadError = leDamaged;
    return false;
  default:
    FErrorString = QString::fromStdU16String(error);
    FLoadError = leUnreadable;
    return false;
  }
}

bool TIniFile::LoadFromData(const QByteArray &AData)
{
  FLoadError = leDamaged;
  if (AData.size() > MaxFileSize) {
    FErrorString = u"The file is larger than %1 bytes"_s.arg(MaxFileSize);
    return false;
  }
  // The layout of the file: its encoding, its byte-order mark, and the
  // offsets of every line's text and line end in code units.
  TEncoding encoding = enUtf8;
  QByteArray bom;
  if (AData.startsWith("\xFF\xFE") || AData.startsWith("\xFE\xFF")) {
    encoding = AData.at(0) == '\xFF' ? enUtf16LE : enUtf16BE;
    bom = AData.left(2);
  } else if (AData.startsWith("\xEF\xBB\xBF")) {
    bom = AData.left(3);
  }
  const QByteArrayView body = QByteArrayView(AData).sliced(bom.size());
  // Units of the body: bytes, or UTF-16 code units decoded without error, so
  // that unit i is bytes 2i and 2i+1.
  QString wide;
  const qsizetype unitSize = encoding == enUtf8 ? 1 : 2;
  if (encoding != enUtf8) {
    QStringDecoder decoder(encoding == enUtf16LE ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
    wide = decoder.decode(body);
    // Surrogates must come in pairs: the decoder passes lone ones through.
    bool paired = true;
    for (qsizetype i = 0; i < wide.size() && paired; ++i) {
      if (wide.at(i).isHighSurrogate())
        paired = i + 1 < wide.size() && wide.at(++i).isLowSurrogate();
      else
        paired = !wide.at(i).isLowSurrogate();
    }
    if (decoder.hasError() || !paired || body.size() % 2 != 0 || wide.size() * 2 != body.size()) {
      FErrorString = u"The file is not valid UTF-16"_s;
      return false;
    }
  }
  const qsizetype units = body.size() / unitSize;
  auto unitAt = [&](qsizetype AIndex) -> char16_t {
    return encoding == enUtf8 ? char16_t(static_cast<unsigned char>(body.at(AIndex))) : wide.at(AIndex).unicode();
  };
  for (qsizetype i = 0; i < units; ++i)
    if (unitAt(i) == 0) {
      // A settings or language file never holds a NUL: this is no text file.
      FErrorString = u"The file is not a text file (it contains NUL characters)"_s;
      return false;
    }

  Clear();
  FErrorString.clear();
  FLoadError = leNone;
  FEncoding = encoding;
  // An empty file is a new one: it is written as ours.
  FBom = AData.isEmpty() ? QByteArray("\xEF\xBB\xBF") : bom;
  FLineEnd = encoding == enUtf8 ? QByteArray("\r\n") : EncodeLine(u"\r\n"_s);
  bool lineEndSeen = false;
  qsizetype pos = 0;
  while (pos < units) {
    qsizetype end = pos;
    while (end < units && unitAt(end) != u'\r' && unitAt(end) != u'\n')
      ++end;
    qsizetype next = end;
    if (next < units)
      next += unitAt(next) == u'\r' && next + 1 < units && unitAt(next + 1) == u'\n' ? 2 : 1;
    QByteArray raw = body.sliced(pos * unitSize, (end - pos) * unitSize).toByteArray();
    QByteArray lineEnd = body.sliced(end * unitSize, (next - end) * unitSize).toByteArray();
    if (!lineEndSeen && !lineEnd.isEmpty()) {
      FLineEnd = lineEnd;
      lineEndSeen = true;
    }
    const QString text = encoding == enUtf8 ? DecodeLine(raw) : wide.mid(pos, end - pos);
    AddLine(text, std::move(raw), std::move(lineEnd));
    pos = next;
  }
  RebuildSectionIndex();
  return true;
}

void TIniFile::AddLine(const QString &AText, QByteArray ARaw, QByteArray AEnd)
{
  // Lines belong to the last header read, or to the preamble before any.
  TSection *current = FSections.empty() ? nullptr : &FSections.back();
  TLine parsed;
  parsed.Raw = std::move(ARaw);
  parsed.End = std::move(AEnd);
  parsed.Original = true;
  std::vector<TLine> &lines = current ? current->Lines : FPreamble;
  const QString line = Trim(AText);
  if (line.isEmpty()) {
    parsed.Kind = lkBlank;
  } else if (IsCommentStart(line.at(0))) {
    parsed.Kind = lkComment;
    parsed.Text = line;
  } else if (line.at(0) == u'[') {
    // As Windows does: the name ends at the first "]"; text after it is
    // ignored (and kept in the line's bytes).
    const qsizetype close = line.indexOf(u']');
    TSection section;
    section.Name = Trim(line.mid(1, close < 0 ? -1 : close - 1));
    parsed.Kind = lkHeader;
    section.Header = std::move(parsed);
    // A nameless section cannot be addressed; its keys must not fall into
    // the section before it. It is kept as it is.
    if (section.Name.isEmpty())
      ++FSkippedLines;
    FSections.push_back(std::move(section));
    return;
  } else {
    const qsizetype eq = line.indexOf(u'=');
    const QString key = eq < 0 ? QString() : TrimRight(line.left(eq));
    if (key.isEmpty() || current == nullptr || current->Name.isEmpty()) {
      ++FSkippedLines;
      parsed.Kind = lkOther;
    } else {
      parsed.Kind = lkKey;
      parsed.Key = key;
      parsed.Text = TrimLeft(line.mid(eq + 1));
    }
  }
  lines.push_back(std::move(parsed));
}

void TIniFile::LoadFromText(const QString &AText)
{
  // Text has no encoding of its own: it is kept as UTF-8 and written as ours.
  LoadFromData(AText.toUtf8());
  FBom = "\xEF\xBB\xBF";
}

void TIniFile::RebuildSectionIndex()
{
  FSectionIndex.clear();
  for (size_t i = 0; i < FSections.size(); ++i)
    if (!FSections[i].Name.isEmpty())
      FSectionIndex[NameKey(FSections[i].Name)].append(qsizetype(i));
}

QString TIniFile::LineText(const TLine &ALine)
{
  switch (ALine.Kind) {
  case lkKey:
    return ALine.Key + u'=' + ALine.Text;
  case lkComment:
  case lkOther:
    return ALine.Text;
  default:
    return QString();
  }
}

std::vector<TIniFile::TOutputLine> TIniFile::OutputLines() const
{
  std::vector<TOutputLine> lines;
  auto add = [&](const TLine &ALine, const QString &AText) {
    lines.push_back({&ALine, ALine.Original ? QString() : AText, ALine.End});
  };
  for (const TLine &line : FPreamble)
    add(line, LineText(line));
  for (const TSection &section : FSections) {
    if (!section.Header.Original) {
      // A blank line before a new header, as people write them.
      if (!lines.empty() && lines.back().Line && lines.back().Line->Kind != lkBlank)
        lines.push_back({nullptr, QString(), QByteArray()});
      add(section.Header, u'[' + section.Name + u']');
    } else {
      add(section.Header, QString());
    }
    for (const TLine &line : section.Lines)
      add(line, LineText(line));
  }
  // A line read without a line end was the file's last: it stays without
  // one while it is still last. Every other line gets one.
  for (size_t i = 0; i < lines.size(); ++i) {
    TOutputLine &line = lines[i];
    const bool keepOpen = i + 1 == lines.size() && line.Line && line.Line->Original;
    if (line.End.isEmpty() && !keepOpen)
      line.End = FLineEnd;
  }
  return lines;
}

QString TIniFile::ToText() const
{
  QString text;
  for (const TOutputLine &line : OutputLines()) {
    text += line.Line && line.Line->Original ? DecodeLine(line.Line->Raw) : line.Text;
    text += DecodeLine(line.End);
  }
  return text;
}

QByteArray TIniFile::ToData() const
{
  // Lines changed or added are encoded anew; every other line is written
  // with the bytes it was read with.
  QByteArray data = FBom;
  for (const TOutputLine &line : OutputLines()) {
    data += line.Line && line.Line->Original ? line.Line->Raw : EncodeLine(line.Text);
    data += line.End;
  }
  return data;
}

bool TIniFile::Save(const QString &AFileName)
{
  // Keeps the replaced file's mode and owner: options.ini may be shared.
  return SaveFileAtomically(AFileName, ToData(), &FErrorString);
}

QList<qsizetype> TIniFile::FindBlocks(const QString &AName) const { return FSectionIndex.value(NameKey(Trim(AName))); }

const TIniFile::TSection *TIniFile::FindSection(const QString &AName) const
{
  const QList<qsizetype> blocks = FindBlocks(AName);
  return blocks.isEmpty() ? nullptr : &FSections[size_t(blocks.front())];
}

TIniFile::TSection *TIniFile::FindSection(const QString &AName)
{
  return const_cast<TSection *>(std::as_const(*this).FindSection(AName));
}

bool TIniFile::SameKey(const QString &AKey1, const QString &AKey2) const
{
  return FMode == inmCaseInsensitive ? SameText(AKey1, AKey2) : AKey1 == AKey2;
}

const TIniFile::TLine *TIniFile::FindKey(const QString &ASection, const QString &AKey) const
{
  // The first of duplicate keys wins, as with Windows; a repeated section
  // continues the first.
  const QString key = Trim(AKey);
  for (const qsizetype block : FindBlocks(ASection))
    for (const TLine &line : FSections[size_t(block)].Lines)
      if (line.Kind == lkKey && SameKey(line.Key, key))
        return &line;
  return nullptr;
}

QStringList TIniFile::Sections() const
{
  QStringList result;
  for (const TSection &section : FSections) {
    if (section.Name.isEmpty())
      continue;
    // A repeated section is listed once, under the spelling it first had.
    if (FSectionIndex.value(NameKey(section.Name)).front() == qsizetype(&section - FSections.data()))
      result.append(section.Name);
  }
  return result;
}

bool TIniFile::SectionExists(const QString &ASection) const { return FindSection(ASection) != nullptr; }

bool TIniFile::ValueExists(const QString &ASection, const QString &AKey) const
{
  return FindKey(ASection, AKey) != nullptr;
}

QStringList TIniFile::ReadSection(const QString &ASection) const
{
  QStringList result;
  for (const qsizetype block : FindBlocks(ASection))
    for (const TLine &line : FSections[size_t(block)].Lines)
      if (line.Kind == lkKey)
        result.append(line.Key);
  return result;
}

QList<TIniKeyValue> TIniFile::ReadSectionValues(const QString &ASection) const
{
  QList<TIniKeyValue> result;
  for (const qsizetype block : FindBlocks(ASection))
    for (const TLine &line : FSections[size_t(block)].Lines)
      if (line.Kind == lkKey)
        result.append({line.Key, line.Text});
  return result;
}

QString TIniFile::ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const
{
  const TLine *line = FindKey(ASection, AKey);
  return line ? line->Text : ADefault;
}

std::int64_t TIniFile::ReadInt64(const QString &ASection, const QString &AKey, std::int64_t ADefault) const
{
  std::int64_t value = 0;
  return ParseInt64(ReadString(ASection, AKey), value) ? value : ADefault;
}

int TIniFile::ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const
{
  const std::int64_t value = ReadInt64(ASection, AKey, std::int64_t(ADefault));
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    return ADefault;
  return int(value);
}

bool TIniFile::ReadBool(const QString &ASection, const QString &AKey, bool ADefault) const
{
  const QString text = ReadString(ASection, AKey);
  if (SameText(text, u"true"_s) || SameText(text, u"yes"_s) || SameText(text, u"on"_s))
    return true;
  if (SameText(text, u"false"_s) || SameText(text, u"no"_s) || SameText(text, u"off"_s))
    return false;
  std::int64_t number = 0;
  return ParseInt64(text, number) ? number != 0 : ADefault;
}

double TIniFile::ReadFloat(const QString &ASection, const QString &AKey, double ADefault) const
{
  const QString text = ReadString(ASection, AKey);
  // QString::toDouble is locale-free ("." only) but accepts "inf" and "nan",
  // which no option may hold.
  bool ok = false;
  const double value = text.toDouble(&ok);
  return ok && std::isfinite(value) ? value : ADefault;
}

bool TIniFile::IsValidSectionName(const QString &AName)
{
  return !AName.isEmpty() && Trim(AName) == AName && !HasControlChar(AName) && !AName.contains(u']');
}

bool TIniFile::IsValidKeyName(const QString &AName)
{
  return !AName.isEmpty() && Trim(AName) == AName && !HasControlChar(AName) && !AName.contains(u'=') &&
         AName.at(0) != u'[' && !IsCommentStart(AName.at(0));
}

void TIniFile::CheckNames(const QString &ASection, const QString &AKey)
{
  if (!IsValidSectionName(ASection))
    throw EIniFileError(u"Invalid INI section name: \"%1\""_s.arg(EncodeLineBreaks(ASection)));
  if (!IsValidKeyName(AKey))
    throw EIniFileError(u"Invalid INI key name: \"%1\""_s.arg(EncodeLineBreaks(AKey)));
}

QString TIniFile::StoredValue(const QString &AValue)
{
  // Reading trims the ends; storing the trimmed value keeps memory and file alike.
  return Trim(EncodeLineBreaks(AValue));
}

void TIniFile::WriteString(const QString &ASection, const QString &AKey, const QString &AValue)
{
  CheckNames(ASection, AKey);
  const QString value = StoredValue(AValue);
  if (TLine *line = const_cast<TLine *>(FindKey(ASection, AKey))) {
    // Writing the value a line already holds leaves its bytes alone.
    if (line->Text != value) {
      line->Text = value;
      line->Original = false;
    }
    return;
  }
  TSection *section = FindSection(ASection);
  if (!section) {
    TSection added;
    added.Name = ASection;
    added.Header.Kind = lkHeader;
    FSections.push_back(std::move(added));
    FSectionIndex[NameKey(ASection)].append(qsizetype(FSections.size() - 1));
    section = &FSections.back();
  }
  // A new key goes after the last key, before the blank lines and comments
  // that usually introduce the next section.
  auto insertAt = section->Lines.end();
  while (insertAt != section->Lines.begin() && std::prev(insertAt)->Kind != lkKey)
    --insertAt;
  if (insertAt == section->Lines.begin())
    insertAt = std::find_if(section->Lines.begin(), section->Lines.end(),
                            [](const TLine &ALine) { return ALine.Kind == lkBlank; });
  TLine line;
  line.Kind = lkKey;
  line.Key = AKey;
  line.Text = value;
  section->Lines.insert(insertAt, std::move(line));
}

void TIniFile::WriteInteger(const QString &ASection, const QString &AKey, std::int64_t AValue)
{
  WriteString(ASection, AKey, QString::number(AValue));
}

void TIniFile::WriteBool(const QString &ASection, const QString &AKey, bool AValue)
{
  WriteString(ASection, AKey, AValue ? u"1"_s : u"0"_s);
}

void TIniFile::WriteFloat(const QString &ASection, const QString &AKey, double AValue)
{
  // QString::number ignores the locale; the shortest form reads back exactly.
  WriteString(ASection, AKey, QString::number(AValue, 'g', QLocale::FloatingPointShortest));
}

void TIniFile::EraseSection(const QString &ASection)
{
  const QString nameKey = NameKey(Trim(ASection));
  if (!FSectionIndex.contains(nameKey))
    return;
  std::erase_if(
    FSections, [&](const TSection &ASection) { return !ASection.Name.isEmpty() && NameKey(ASection.Name) == nameKey; });
  RebuildSectionIndex();
}

void TIniFile::DeleteKey(const QString &ASection, const QString &AKey)
{
  const QString key = Trim(AKey);
  // Every copy goes, so that no duplicate resurfaces as the value.
  for (const qsizetype block : FindBlocks(ASection))
    std::erase_if(FSections[size_t(block)].Lines,
                  [&](const TLine &ALine) { return ALine.Kind == lkKey && SameKey(ALine.Key, key); });
}
