#include "computerlist/ComputerListSerializersText.h"

#include "common/CommonFormat.h"
#include "common/CommonText.h"
#include "common/CommonTextDecoding.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"

#include <QStringDecoder>

#include <utility>

using namespace Qt::StringLiterals;
using namespace ComputerListFiles;

QString TPlainTextComputerListSerializer::GetFileExtension() const { return u".txt"_s; }

QString TPlainTextComputerListSerializer::GetFormatName() const { return T(u"Text Format"_s); }

namespace ComputerListFiles {

QString DecodeTextFile(const QByteArray &AData) { return DecodeTextBytes(AData); }

} // namespace ComputerListFiles

namespace {

// A stored single-line value: line breaks would start a new record.
QString OneLine(const QString &AText)
{
  QString result = AText;
  for (QChar &c : result)
    if (c == u'\r' || c == u'\n')
      c = u' ';
  return result;
}

// A line split at the first delimiter into trimmed name and description.
std::pair<QString, QString> SplitLine(const QString &ALine, QChar ADelimiter)
{
  const QString line = Trim(ALine);
  const qsizetype delimiter = line.indexOf(ADelimiter);
  if (delimiter < 0)
    return {line, QString()};
  return {Trim(line.left(delimiter)), Trim(line.mid(delimiter + 1))};
}

// Blank lines and comments yield no computer and are kept as they stand.
bool IsPassedOver(const QString &ALine)
{
  const QString line = Trim(ALine);
  return line.isEmpty() || line.startsWith(u'#') || line.startsWith(u"//"_s);
}

// The kept lines hold no line break of their own: "\n" ends each.
void AddLines(const QString &ALines, QString &AOut) { AOut += QString(ALines).replace(u'\n', u"\r\n"_s); }

void CollectLines(const TGroupObject &AGroup, QChar ADelimiter, QString &AOut)
{
  for (const TComputerListItem *child : AGroup.Children()) {
    if (child->GetItemType() != itComputer) {
      CollectLines(*static_cast<const TGroupObject *>(child), ADelimiter, AOut);
      continue;
    }
    const TComputerListItemExtras *extras = child->Extras();
    if (extras)
      AddLines(extras->TextLines, AOut);
    // The line as read while it still says the same (its spacing, a
    // delimiter with nothing after it); otherwise made afresh.
    if (extras && !extras->TextLine.isEmpty() && !IsPassedOver(extras->TextLine) &&
        SplitLine(extras->TextLine, ADelimiter) == std::pair(child->Name(), child->Description())) {
      AOut += OneLine(extras->TextLine);
      AOut += u"\r\n"_s;
      continue;
    }
    AOut += OneLine(child->Name());
    if (!child->Description().isEmpty()) {
      AOut += ADelimiter;
      AOut += OneLine(child->Description());
    }
    AOut += u"\r\n"_s;
  }
}

} // namespace

QByteArray TPlainTextComputerListSerializer::Write(const TComputerList &AList) const
{
  QString text;
  CollectLines(AList, FDelimiter, text);
  if (const TComputerListItemExtras *extras = AList.Extras())
    AddLines(extras->TextLines, text);
  return Utf8Bom() + text.toUtf8();
}

std::pair<int, int> TPlainTextComputerListSerializer::Read(const QByteArray &AData, TComputerList &AList)
{
  const QString text = DecodeTextFile(AData);
  int imported = 0;
  int skipped = 0;
  TLoadContext context(false);
  TComputerList loaded;
  QString passedOver;
  qsizetype start = 0;
  const qsizetype size = text.size();
  while (start < size) {
    qsizetype end = start;
    while (end < size && text.at(end) != u'\r' && text.at(end) != u'\n')
      ++end;
    const QString raw = text.mid(start, end - start);
    if (end < size && text.at(end) == u'\r' && end + 1 < size && text.at(end + 1) == u'\n')
      start = end + 2;
    else
      start = end + 1;
    // What yields no computer is kept with the computer after it (or at
    // the end), so that saving the list writes it back.
    if (IsPassedOver(raw)) {
      passedOver += raw + u'\n';
      continue;
    }
    const auto [name, description] = SplitLine(raw, FDelimiter);
    if (name.isEmpty()) {
      ++skipped;
      passedOver += raw + u'\n';
      continue;
    }
    context.NoteName(name, itComputer);
    TComputerListItem *computer = loaded.AddChild(std::make_unique<TComputerObject>(name, description));
    if (!passedOver.isEmpty())
      computer->EditExtras().TextLines = std::exchange(passedOver, {});
    if (raw != (description.isEmpty() ? name : name + FDelimiter + description))
      computer->EditExtras().TextLine = raw;
    ++imported;
  }
  if (!passedOver.isEmpty())
    loaded.EditExtras().TextLines = passedOver;
  LogDebug(LogCategory(), u"Import completed: %d imported, %d skipped"_s, imported, skipped);
  context.Commit(loaded, AList, FReport);
  return {imported, skipped};
}

void TPlainTextComputerListSerializer::DoSave(const TComputerList &AList, const QString &AFileName, bool)
{
  const QByteArray data = Write(AList);
  WriteFileAtomically(AFileName, data);
  LogDebug(GetLogCategory(), u"Computer list saved successfully. Size: %d bytes"_s, data.size());
}

void TPlainTextComputerListSerializer::DoLoad(TComputerList &AList, const QString &AFileName, bool)
{
  Read(ReadWholeFile(AFileName), AList);
  LogInfo(GetLogCategory(), T(u"Computer list loaded successfully from: %s"_s), AFileName);
}
