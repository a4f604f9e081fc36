#include "computerlist/ComputerListSerializersText.h"

#include "common/CommonFormat.h"
#include "common/CommonText.h"
#include "common/CommonTextDecoding.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"

#include <QStringDecoder>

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

void CollectLines(const TGroupObject &AGroup, QChar ADelimiter, QString &AOut)
{
  for (const TComputerListItem *child : AGroup.Children()) {
    if (child->GetItemType() != itComputer) {
      CollectLines(*static_cast<const TGroupObject *>(child), ADelimiter, AOut);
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
  return Utf8Bom() + text.toUtf8();
}

std::pair<int, int> TPlainTextComputerListSerializer::Read(const QByteArray &AData, TComputerList &AList)
{
  const QString text = DecodeTextFile(AData);
  int imported = 0;
  int skipped = 0;
  TLoadContext context(false);
  TComputerList loaded;
  qsizetype start = 0;
  const qsizetype size = text.size();
  while (start < size) {
    qsizetype end = start;
    while (end < size && text.at(end) != u'\r' && text.at(end) != u'\n')
      ++end;
    const QString line = Trim(text.mid(start, end - start));
    if (end < size && text.at(end) == u'\r' && end + 1 < size && text.at(end + 1) == u'\n')
      start = end + 2;
    else
      start = end + 1;
    if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u"//"_s))
      continue;
    const qsizetype delimiter = line.indexOf(FDelimiter);
    const QString name = delimiter < 0 ? line : Trim(line.left(delimiter));
    const QString description = delimiter < 0 ? QString() : Trim(line.mid(delimiter + 1));
    if (name.isEmpty()) {
      ++skipped;
      continue;
    }
    context.NoteName(name, itComputer);
    loaded.AddChild(std::make_unique<TComputerObject>(name, description));
    ++imported;
  }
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
