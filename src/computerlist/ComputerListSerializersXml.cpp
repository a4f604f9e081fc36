#include "computerlist/ComputerListSerializersXml.h"

#include "common/CommonFormat.h"
#include "common/CommonText.h"
#include "common/CommonTextDecoding.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <initializer_list>

using namespace Qt::StringLiterals;
using namespace ComputerListFiles;

QString TXmlComputerListSerializer::GetFileExtension() const { return u".xml"_s; }

QString TXmlComputerListSerializer::GetFormatName() const { return T(u"XML Format"_s); }

namespace ComputerListFiles {

void CheckXmlError(const QXmlStreamReader &AReader)
{
  if (AReader.hasError())
    throw ESerializerInvalidDataException::WithDetails(Format(T(u"Invalid XML (line %d, column %d): %s"_s),
                                                              AReader.lineNumber(), AReader.columnNumber(),
                                                              AReader.errorString()));
}

void ReadToDocumentElement(QXmlStreamReader &AReader)
{
  while (!AReader.atEnd()) {
    if (AReader.readNext() == QXmlStreamReader::StartElement)
      return;
  }
  CheckXmlError(AReader);
  throw ESerializerInvalidDataException::WithDetails(T(u"The file holds no XML element"_s));
}

void StartXml(QXmlStreamWriter &AWriter)
{
  AWriter.setAutoFormatting(true);
  AWriter.setAutoFormattingIndent(2);
  AWriter.writeStartDocument(u"1.0"_s);
}

QByteArray FinishXml(const QByteArray &AWritten)
{
  // Values never hold a raw line break here (attributes and text escape
  // them), so every "\n" is one of the writer's own line ends.
  return Utf8Bom() + ToCrLf(AWritten);
}

} // namespace ComputerListFiles

namespace {

// ---- writing ----------------------------------------------------------------

void WriteCredentials(QXmlStreamWriter &AWriter, const TComputerListItem &AItem, bool AAltCreds)
{
  if (!AAltCreds)
    return;
  AWriter.writeAttribute(u"UserConnectAs"_s, UserConnectAsToText(AItem.UserConnectAs()));
  if (AItem.UserConnectAs() == TUserConnectAs::Specified) {
    AWriter.writeAttribute(u"UserName"_s, XmlSafe(AItem.UserName()));
    AWriter.writeAttribute(u"UserPassword"_s, StoredPassword(AItem));
  }
}

QString BoolText(bool AValue) { return AValue ? u"true"_s : u"false"_s; }

// The attributes this program does not use, as they were read.
void WriteExtraAttributes(QXmlStreamWriter &AWriter, const TComputerListItem &AItem)
{
  if (const TComputerListItemExtras *extras = AItem.Extras())
    for (const auto &[name, value] : extras->XmlAttributes)
      AWriter.writeAttribute(name, XmlSafe(value));
}

} // namespace

// Names are taken with their prefixes as written, so that another tool's
// "v:Inventory" stays "v:Inventory". An entity reference is dropped: its
// declaration is not written, so it would make the file unreadable.
void ComputerListFiles::CopyXmlToken(QXmlStreamWriter &AWriter, const QXmlStreamReader &AReader)
{
  switch (AReader.tokenType()) {
  case QXmlStreamReader::StartElement:
    AWriter.writeStartElement(AReader.qualifiedName().toString());
    for (const QXmlStreamAttribute &attribute : AReader.attributes())
      AWriter.writeAttribute(attribute.qualifiedName().toString(), XmlSafe(attribute.value().toString()));
    break;
  case QXmlStreamReader::EndElement:
    AWriter.writeEndElement();
    break;
  case QXmlStreamReader::Characters:
    if (AReader.isCDATA())
      AWriter.writeCDATA(XmlSafe(AReader.text().toString()));
    else {
      // A carriage return read from "&#13;" is written the same way: raw,
      // the next reader would take it for part of a line end.
      const QStringList parts = XmlSafe(AReader.text().toString()).split(u'\r');
      for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
          AWriter.writeEntityReference(u"#13"_s);
        AWriter.writeCharacters(parts[i]);
      }
    }
    break;
  case QXmlStreamReader::Comment:
    AWriter.writeComment(AReader.text().toString());
    break;
  case QXmlStreamReader::ProcessingInstruction:
    AWriter.writeProcessingInstruction(AReader.processingInstructionTarget().toString(),
                                       AReader.processingInstructionData().toString());
    break;
  default:
    break;
  }
}

// Each element of the fragment starts on a line of its own; inside one
// nothing is laid out again, so its text and whitespace stay exactly as read.
void ComputerListFiles::WriteXmlFragment(QXmlStreamWriter &AWriter, const QString &AXml)
{
  if (AXml.isEmpty())
    return;
  const QString wrapped = u"<x>"_s + AXml + u"</x>"_s;
  // Checked whole first: half of a broken text would leave elements open
  // and shift everything written after it.
  QXmlStreamReader check(wrapped);
  check.setNamespaceProcessing(false);
  while (!check.atEnd())
    check.readNext();
  if (check.hasError())
    return;
  QXmlStreamReader reader(wrapped);
  reader.setNamespaceProcessing(false);
  int depth = 0; // 1 between the elements, 2 and more inside one
  while (!reader.atEnd() && !reader.hasError()) {
    switch (reader.readNext()) {
    case QXmlStreamReader::StartElement:
      if (depth >= 1)
        CopyXmlToken(AWriter, reader);
      if (depth == 1)
        AWriter.setAutoFormatting(false);
      ++depth;
      break;
    case QXmlStreamReader::EndElement:
      if (--depth >= 1)
        CopyXmlToken(AWriter, reader);
      if (depth == 1)
        AWriter.setAutoFormatting(true);
      break;
    default:
      if (depth >= 1)
        CopyXmlToken(AWriter, reader);
    }
  }
  AWriter.setAutoFormatting(true);
}

QString ComputerListFiles::CopyXmlElement(QXmlStreamReader &AReader, int ALevel)
{
  QString text;
  QXmlStreamWriter writer(&text);
  CopyXmlToken(writer, AReader);
  int depth = 0;
  while (!AReader.atEnd()) {
    switch (AReader.readNext()) {
    case QXmlStreamReader::StartElement:
      TLoadContext::CheckNesting(ALevel + ++depth);
      CopyXmlToken(writer, AReader);
      break;
    case QXmlStreamReader::EndElement:
      CopyXmlToken(writer, AReader);
      if (depth-- == 0)
        return text;
      break;
    default:
      CopyXmlToken(writer, AReader);
    }
  }
  return text;
}

namespace {

// The child elements this program does not use, as they were read.
void WriteExtraElements(QXmlStreamWriter &AWriter, const TComputerListItem &AItem)
{
  if (const TComputerListItemExtras *extras = AItem.Extras())
    WriteXmlFragment(AWriter, extras->XmlElements);
}

void WriteItems(QXmlStreamWriter &AWriter, const TGroupObject &AGroup, bool AAltCreds)
{
  for (const TComputerListItem *child : AGroup.Children()) {
    const bool isComputer = child->GetItemType() == itComputer;
    AWriter.writeStartElement(isComputer ? u"Computer"_s : u"Group"_s);
    AWriter.writeAttribute(u"Name"_s, XmlSafe(child->Name()));
    AWriter.writeAttribute(u"Description"_s, XmlSafe(child->Description()));
    AWriter.writeAttribute(u"ImageName"_s, XmlSafe(child->ImageName()));
    AWriter.writeAttribute(u"Checked"_s, BoolText(child->Checked()));
    if (!child->Notes().isEmpty())
      AWriter.writeAttribute(u"Notes"_s, XmlSafe(child->Notes()));
    if (isComputer) {
      if (static_cast<const TComputerObject *>(child)->Favorite())
        AWriter.writeAttribute(u"Favorite"_s, u"true"_s);
    } else
      AWriter.writeAttribute(u"Expanded"_s, BoolText(static_cast<const TGroupObject *>(child)->Expanded()));
    WriteCredentials(AWriter, *child, AAltCreds);
    WriteExtraAttributes(AWriter, *child);
    WriteExtraElements(AWriter, *child);
    if (!isComputer)
      WriteItems(AWriter, *static_cast<const TGroupObject *>(child), AAltCreds);
    AWriter.writeEndElement();
  }
}

// ---- reading ----------------------------------------------------------------

bool TextToBool(QStringView AText)
{
  const QString text = Trim(AText.toString());
  return SameText(text, u"true"_s) || text == u"1"_s;
}

class TXmlReader
{
public:
  TXmlReader(QXmlStreamReader &AReader, TLoadContext &AContext) : FReader(AReader), FContext(AContext) {}

  void ReadCredentials(TComputerListItem &AItem)
  {
    if (!FContext.SupportsAltCreds())
      return;
    const QXmlStreamAttributes attributes = FReader.attributes();
    if (!attributes.hasAttribute(u"UserConnectAs"_s))
      return;
    FContext.ApplyCredentials(AItem, TextToUserConnectAs(attributes.value(u"UserConnectAs"_s).toString()),
                              attributes.value(u"UserName"_s).toString(),
                              attributes.value(u"UserPassword"_s).toString());
  }

  // Keeps the attributes of the current element that are not in AKnown.
  void KeepAttributes(TComputerListItem &AItem, std::initializer_list<QStringView> AKnown)
  {
    for (const QXmlStreamAttribute &attribute : FReader.attributes()) {
      const QStringView name = attribute.qualifiedName();
      if (std::find(AKnown.begin(), AKnown.end(), name) == AKnown.end())
        AItem.EditExtras().XmlAttributes.emplace_back(name.toString(), attribute.value().toString());
    }
  }

  // Reads the child elements of a computer, which sits at ALevel: none is
  // ours, each is kept as XML text for the save. Between them only the
  // layout is dropped (the writer makes it again); inside one everything
  // is kept as read.
  void KeepChildElements(TComputerListItem &AItem, int ALevel)
  {
    QString text;
    QXmlStreamWriter writer(&text);
    int depth = 0;
    while (!FReader.atEnd()) {
      switch (FReader.readNext()) {
      case QXmlStreamReader::StartElement:
        TLoadContext::CheckNesting(ALevel + ++depth);
        CopyXmlToken(writer, FReader);
        break;
      case QXmlStreamReader::EndElement:
        if (depth-- == 0) {
          if (!text.isEmpty())
            AItem.EditExtras().XmlElements = text;
          return;
        }
        CopyXmlToken(writer, FReader);
        break;
      case QXmlStreamReader::Characters:
        if (depth > 0 || !FReader.isWhitespace())
          CopyXmlToken(writer, FReader);
        break;
      default:
        CopyXmlToken(writer, FReader);
      }
    }
  }

  // Skips the current element, which sits at ALevel, with all it holds.
  // Whatever is skipped counts towards the nesting bound as groups do: the
  // reader keeps every open element on its own stack, so a deep run of
  // elements nobody reads would otherwise cost memory without limit.
  void SkipElement(int ALevel)
  {
    int depth = 0;
    while (!FReader.atEnd()) {
      switch (FReader.readNext()) {
      case QXmlStreamReader::StartElement:
        TLoadContext::CheckNesting(ALevel + ++depth);
        break;
      case QXmlStreamReader::EndElement:
        if (depth-- == 0)
          return;
        break;
      default:
        break;
      }
    }
  }

  // Reads the child elements of the current element into AGroup.
  void ReadChildren(TGroupObject &AGroup, int ALevel)
  {
    while (FReader.readNextStartElement()) {
      const QStringView name = FReader.name();
      if (name == u"ComputerList") {
        SkipElement(ALevel);
        continue;
      }
      const bool isComputer = name == u"Computer";
      if (!isComputer && name != u"Group")
        throw ESerializerInvalidDataException(Format(u"%s: %s"_s, T(u"Unknown XML node type"_s), name.toString()));
      TLoadContext::CheckNesting(ALevel);
      const QXmlStreamAttributes attributes = FReader.attributes();
      const QString itemName = attributes.value(u"Name"_s).toString();
      FContext.NoteName(itemName, isComputer ? itComputer : itGroup);
      std::unique_ptr<TComputerListItem> item;
      if (isComputer)
        item = std::make_unique<TComputerObject>(itemName, attributes.value(u"Description"_s).toString());
      else
        item = std::make_unique<TGroupObject>(itemName, attributes.value(u"Description"_s).toString());
      item->SetChecked(attributes.hasAttribute(u"Checked"_s) && TextToBool(attributes.value(u"Checked"_s)));
      if (attributes.hasAttribute(u"ImageName"_s))
        item->SetImageName(attributes.value(u"ImageName"_s).toString());
      if (attributes.hasAttribute(u"Notes"_s))
        item->SetNotes(attributes.value(u"Notes"_s).toString());
      if (isComputer) {
        if (attributes.hasAttribute(u"Favorite"_s))
          static_cast<TComputerObject &>(*item).SetFavorite(TextToBool(attributes.value(u"Favorite"_s)));
      } else
        static_cast<TGroupObject &>(*item).SetExpanded(attributes.hasAttribute(u"Expanded"_s) &&
                                                       TextToBool(attributes.value(u"Expanded"_s)));
      ReadCredentials(*item);
      KeepAttributes(*item, {u"Name", u"Description", u"ImageName", u"Checked", u"Notes", u"Favorite", u"Expanded",
                             u"UserConnectAs", u"UserName", u"UserPassword"});
      if (isComputer)
        KeepChildElements(*item, ALevel);
      else
        ReadChildren(static_cast<TGroupObject &>(*item), ALevel + 1);
      CheckXmlError(FReader);
      AGroup.AddChild(item.release());
    }
    CheckXmlError(FReader);
  }

private:
  QXmlStreamReader &FReader;
  TLoadContext &FContext;
};

} // namespace

QByteArray TXmlComputerListSerializer::Write(const TComputerList &AList, bool ASupportsAltCreds)
{
  QByteArray written;
  QXmlStreamWriter writer(&written);
  StartXml(writer);
  writer.writeStartElement(u"ComputerList"_s);
  writer.writeAttribute(u"SchemaVersion"_s, QString::fromUtf16(SchemaVersion));
  WriteCredentials(writer, AList, ASupportsAltCreds);
  WriteExtraAttributes(writer, AList);
  WriteItems(writer, AList, ASupportsAltCreds);
  writer.writeEndElement();
  writer.writeEndDocument();
  return FinishXml(written);
}

void TXmlComputerListSerializer::Read(const QByteArray &AData, TComputerList &AList, bool ASupportsAltCreds,
                                      TComputerListLoadReport &AReport)
{
  QXmlStreamReader reader(AnsiXmlAsUtf8(AData));
  // Prefixed names and their declarations stay as written, so that what
  // this program does not use is written back as it was read.
  reader.setNamespaceProcessing(false);
  ReadToDocumentElement(reader);
  if (reader.name() != u"ComputerList")
    throw ESerializerInvalidDataException(
      Format(T(u"Invalid root node: %s. Expected: %s"_s), reader.name().toString(), u"ComputerList"_s));
  const QXmlStreamAttributes attributes = reader.attributes();
  if (attributes.hasAttribute(u"SchemaVersion"_s) && attributes.value(u"SchemaVersion"_s) != QStringView(SchemaVersion))
    throw ESerializerSchemaVersionException(attributes.value(u"SchemaVersion"_s).toString(),
                                            QString::fromUtf16(SchemaVersion));
  TLoadContext context(ASupportsAltCreds);
  TComputerList loaded;
  TXmlReader xml(reader, context);
  xml.ReadCredentials(loaded);
  xml.KeepAttributes(loaded, {u"SchemaVersion", u"UserConnectAs", u"UserName", u"UserPassword"});
  xml.ReadChildren(loaded, 1);
  // The rest of the document must be well-formed too.
  while (!reader.atEnd())
    reader.readNext();
  CheckXmlError(reader);
  context.Commit(loaded, AList, AReport);
}

void TXmlComputerListSerializer::DoSave(const TComputerList &AList, const QString &AFileName, bool ASupportsAltCreds)
{
  WriteFileAtomically(AFileName, Write(AList, ASupportsAltCreds));
  LogDebug(GetLogCategory(), u"Computer list saved successfully to: %s"_s, AFileName);
}

void TXmlComputerListSerializer::DoLoad(TComputerList &AList, const QString &AFileName, bool ASupportsAltCreds)
{
  Read(ReadWholeFile(AFileName), AList, ASupportsAltCreds, FReport);
  LogInfo(GetLogCategory(), T(u"Computer list loaded successfully from: %s"_s), AFileName);
}
