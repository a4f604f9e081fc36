#include "common/CommonIniFile.h"

#include "common/CommonAtomicFile.h"
#include "common/CommonText.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QStringDecoder>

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

bool IsCommentStart(QChar AChar)
{
  return AChar == u';' || AChar == u'#';
}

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
}

QString TIniFile::NameKey(const QString &AName) const
{
  return FMode == inmCaseInsensitive ? AsciiLower(AName) : AName;
}

QString TIniFile::DecodeText(const QByteArray &AData)
{
  if (AData.startsWith("\xFF\xFE") || AData.startsWith("\xFE\xFF")) {
    const bool little = AData.at(0) == '\xFF';
    QStringDecoder decoder(little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
    QString text = decoder.decode(QByteArrayView(AData).sliced(2));
    return text;
  }
  const QByteArrayView bytes = AData.startsWith("\xEF\xBB\xBF") ? QByteArrayView(AData).sliced(3) : QByteArrayView(AData);
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString text = decoder.decode(bytes);
  if (decoder.hasError())
    return QString::fromLatin1(bytes);
  return text;
}

bool TIniFile::Load(const QString &AFileName)
{
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly)) {
    FErrorString = file.errorString();
    return false;
  }
  if (file.size() > MaxFileSize) {
    FErrorString = u"The file is larger than %1 bytes"_s.arg(MaxFileSize);
    return false;
  }
  // Read one byte more than the limit: the size of a special file may lie.
  const QByteArray data = file.read(MaxFileSize + 1);
  if (file.error() != QFileDevice::NoError) {
    FErrorString = file.errorString();
    return false;
  }
  return LoadFromData(data);
}

bool TIniFile::LoadFromData(const QByteArray &AData)
{
  if (AData.size() > MaxFileSize) {
    FErrorString = u"The file is larger than %1 bytes"_s.arg(MaxFileSize);
    return false;
  }
  LoadFromText(DecodeText(AData));
  return true;
}

void TIniFile::LoadFromText(const QString &AText)
{
  Clear();
  FErrorString.clear();
  TSection *current = nullptr;
  const QStringView text(AText);
  qsizetype pos = 0;
  while (pos <= text.size()) {
    qsizetype end = pos;
    while (end < text.size() && text.at(end) != u'\r' && text.at(end) != u'\n')
      ++end;
    const QString raw = text.mid(pos, end - pos).toString();
    const bool atEnd = end >= text.size();
    if (!atEnd && text.at(end) == u'\r' && end + 1 < text.size() && text.at(end + 1) == u'\n')
      ++end;
    pos = end + 1;
    // The text after the last line break is a line only when it is not empty.
    if (atEnd && raw.isEmpty())
      break;

    const QString line = Trim(raw);
    std::vector<TLine> &lines = current ? current->Lines : FPreamble;
    if (line.isEmpty()) {
      lines.push_back({lkBlank, {}, {}});
      continue;
    }
    if (IsCommentStart(line.at(0))) {
      lines.push_back({lkComment, {}, line});
      continue;
    }
    if (line.at(0) == u'[') {
      // As Windows does: the name ends at the first "]"; text after it is ignored.
      const qsizetype close = line.indexOf(u']');
      const QString name = Trim(line.mid(1, close < 0 ? -1 : close - 1));
      if (name.isEmpty()) {
        // A nameless section cannot be addressed or written back; its keys
        // must not fall into the section before it.
        ++FSkippedLines;
        FSections.push_back({QString(), {}});
        current = &FSections.back();
        continue;
      }
      const QString nameKey = NameKey(name);
      // A repeated section continues the first one, so every key of it is
      // reachable and the file written back has each section once.
      auto found = FSectionIndex.constFind(nameKey);
      if (found != FSectionIndex.cend()) {
        current = &FSections[*found];
      } else {
        FSections.push_back({name, {}});
        FSectionIndex.insert(nameKey, FSections.size() - 1);
        current = &FSections.back();
      }
      continue;
    }
    const qsizetype eq = line.indexOf(u'=');
    const QString key = eq < 0 ? QString() : TrimRight(line.left(eq));
    if (key.isEmpty() || current == nullptr || current->Name.isEmpty()) {
      ++FSkippedLines;
      continue;
    }
    current->Lines.push_back({lkKey, key, TrimLeft(line.mid(eq + 1))});
  }
  // Drop the nameless sections now that parsing is done.
  std::erase_if(FSections, [](const TSection &ASection) { return ASection.Name.isEmpty(); });
  RebuildSectionIndex();
}

void TIniFile::RebuildSectionIndex()
{
  FSectionIndex.clear();
  for (size_t i = 0; i < FSections.size(); ++i)
    FSectionIndex.insert(NameKey(FSections[i].Name), i);
}

QString TIniFile::ToText() const
{
  QString text;
  // A blank line between a section's last key and the next header, as people
  // write them; a comment right above a header belongs to that header.
  bool afterKey = false;
  auto writeLines = [&text, &afterKey](const std::vector<TLine> &ALines) {
    for (const TLine &line : ALines) {
      if (line.Kind == lkKey)
        text += line.Key + u'=' + line.Text;
      else if (line.Kind == lkComment)
        text += line.Text;
      text += u"\r\n"_s;
      afterKey = line.Kind == lkKey;
    }
  };
  writeLines(FPreamble);
  for (const TSection &section : FSections) {
    if (afterKey)
      text += u"\r\n"_s;
    text += u'[' + section.Name + u"]\r\n"_s;
    afterKey = true; // an empty section is followed by a blank line too
    writeLines(section.Lines);
  }
  return text;
}

QByteArray TIniFile::ToData() const
{
  return QByteArray("\xEF\xBB\xBF") + ToText().toUtf8();
}

bool TIniFile::Save(const QString &AFileName)
{
  // Keeps the replaced file's mode and owner: options.ini may be shared.
  return SaveFileAtomically(AFileName, ToData(), &FErrorString);
}

const TIniFile::TSection *TIniFile::FindSection(const QString &AName) const
{
  auto found = FSectionIndex.constFind(NameKey(Trim(AName)));
  return found == FSectionIndex.cend() ? nullptr : &FSections[*found];
}

TIniFile::TSection *TIniFile::FindSection(const QString &AName)
{
  return const_cast<TSection *>(std::as_const(*this).FindSection(AName));
}

const TIniFile::TLine *TIniFile::FindKey(const TSection &ASection, const QString &AKey) const
{
  // The first of duplicate keys wins, as with Windows.
  const QString key = Trim(AKey);
  for (const TLine &line : ASection.Lines)
    if (line.Kind == lkKey && (FMode == inmCaseInsensitive ? SameText(line.Key, key) : line.Key == key))
      return &line;
  return nullptr;
}

QStringList TIniFile::Sections() const
{
  QStringList result;
  result.reserve(qsizetype(FSections.size()));
  for (const TSection &section : FSections)
    result.append(section.Name);
  return result;
}

bool TIniFile::SectionExists(const QString &ASection) const
{
  return FindSection(ASection) != nullptr;
}

bool TIniFile::ValueExists(const QString &ASection, const QString &AKey) const
{
  const TSection *section = FindSection(ASection);
  return section && FindKey(*section, AKey);
}

QStringList TIniFile::ReadSection(const QString &ASection) const
{
  QStringList result;
  if (const TSection *section = FindSection(ASection))
    for (const TLine &line : section->Lines)
      if (line.Kind == lkKey)
        result.append(line.Key);
  return result;
}

QList<TIniKeyValue> TIniFile::ReadSectionValues(const QString &ASection) const
{
  QList<TIniKeyValue> result;
  if (const TSection *section = FindSection(ASection))
    for (const TLine &line : section->Lines)
      if (line.Kind == lkKey)
        result.append({line.Key, line.Text});
  return result;
}

QString TIniFile::ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const
{
  const TSection *section = FindSection(ASection);
  const TLine *line = section ? FindKey(*section, AKey) : nullptr;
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
  return !AName.isEmpty() && Trim(AName) == AName && !HasControlChar(AName) && !AName.contains(u'=')
         && AName.at(0) != u'[' && !IsCommentStart(AName.at(0));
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
  TSection *section = FindSection(ASection);
  if (!section) {
    FSections.push_back({ASection, {}});
    FSectionIndex.insert(NameKey(ASection), FSections.size() - 1);
    section = &FSections.back();
  }
  if (TLine *line = const_cast<TLine *>(FindKey(*section, AKey))) {
    line->Text = value;
    return;
  }
  // A new key goes after the last key, before the blank lines and comments
  // that usually introduce the next section.
  auto insertAt = section->Lines.end();
  while (insertAt != section->Lines.begin() && std::prev(insertAt)->Kind != lkKey)
    --insertAt;
  if (insertAt == section->Lines.begin())
    insertAt = std::find_if(section->Lines.begin(), section->Lines.end(),
                            [](const TLine &ALine) { return ALine.Kind == lkBlank; });
  section->Lines.insert(insertAt, {lkKey, AKey, value});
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
  const TSection *section = FindSection(ASection);
  if (!section)
    return;
  FSections.erase(FSections.begin() + (section - FSections.data()));
  RebuildSectionIndex();
}

void TIniFile::DeleteKey(const QString &ASection, const QString &AKey)
{
  TSection *section = FindSection(ASection);
  if (!section)
    return;
  const QString key = Trim(AKey);
  // Every copy goes, so that no duplicate resurfaces as the value.
  std::erase_if(section->Lines, [&](const TLine &ALine) {
    return ALine.Kind == lkKey && (FMode == inmCaseInsensitive ? SameText(ALine.Key, key) : ALine.Key == key);
  });
}
