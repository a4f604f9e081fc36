/*
 * Saves and loads the computer list in the ".rhf" XML layout: a root List element holding Computer
 * and Group elements, each with child elements for checked state, name, description, optional
 * credentials and, for a group, its expansion and a nested List. Write walks the tree recursively
 * through WriteItems and also writes back the attributes and elements of other tools that were
 * kept with each item, so they survive a load and save. Read checks the root, lets TLegacyReader
 * fill a fresh list, and hands it to the load context's Commit only once the whole document has
 * parsed. Any exception thrown before Commit therefore leaves the caller's list as it was.
 */
#include "computerlist/ComputerListSerializersLegacy.h"

#include "common/CommonFormat.h"
#include "common/CommonText.h"
#include "computerlist/ComputerListSerializersXml.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <optional>

using namespace Qt::StringLiterals;
using namespace ComputerListFiles;

QString TRhfComputerListSerializer::GetFileExtension() const { return u".rhf"_s; }

QString TRhfComputerListSerializer::GetFormatName() const { return T(u"RHF Format (deprecated)"_s); }

namespace {

// ---- writing ----------------------------------------------------------------

// Element text keeps CR and LF as character references: raw line breaks in
// text would be normalised away by every XML reader.
void WriteTextElement(QXmlStreamWriter &AWriter, const QString &AName, const QString &AValue)
{
  AWriter.writeStartElement(AName);
  const QString value = XmlSafe(AValue);
  qsizetype start = 0;
  // Splits the text at each CR or LF. For example, "a\r\nb" is written as "a", &#13;, an empty
  // run, &#10;, then "b".
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value.at(i);
    if (c != u'\r' && c != u'\n')
      continue;
    AWriter.writeCharacters(value.mid(start, i - start));
    AWriter.writeEntityReference(c == u'\r' ? u"#13"_s : u"#10"_s);
    start = i + 1;
  }
  AWriter.writeCharacters(value.mid(start));
  AWriter.writeEndElement();
}

void WriteExtraAttributes(QXmlStreamWriter &AWriter, const TComputerListItem &AItem)
{
  if (const TComputerListItemExtras *extras = AItem.Extras())
    for (const auto &[name, value] : extras->XmlAttributes)
      AWriter.writeAttribute(name, XmlSafe(value));
}

QString ListExtras(const TComputerListItem &AItem)
{
  const TComputerListItemExtras *extras = AItem.Extras();
  return extras ? extras->XmlListElements : QString();
}

void WriteItems(QXmlStreamWriter &AWriter, const TGroupObject &AGroup, bool AAltCreds)
{
  for (const TComputerListItem *child : AGroup.Children()) {
    const bool isComputer = child->GetItemType() == itComputer;
    AWriter.writeStartElement(isComputer ? u"Computer"_s : u"Group"_s);
    WriteExtraAttributes(AWriter, *child);
    // Written as "1" or "0". On reading, ToInt turns it into a number and any non-zero value
    // counts as checked.
    WriteTextElement(AWriter, u"Checked"_s, child->Checked() ? u"1"_s : u"0"_s);
    WriteTextElement(AWriter, u"Name"_s, child->Name());
    WriteTextElement(AWriter, u"Description"_s, child->Description());
    if (AAltCreds) {
      // Written as the mode's integer value. ModeFromNumber maps it back on load.
      WriteTextElement(AWriter, u"UserConnectAs"_s, QString::number(int(child->UserConnectAs())));
      // Name and password are written only for a specified user. On load, a missing one becomes an
      // empty string.
      if (child->UserConnectAs() == TUserConnectAs::Specified) {
        WriteTextElement(AWriter, u"UserName"_s, child->UserName());
        WriteTextElement(AWriter, u"UserPassword"_s, StoredPassword(*child));
      }
    }
    if (!isComputer) {
      const auto &group = static_cast<const TGroupObject &>(*child);
      WriteTextElement(AWriter, u"Expanded"_s, group.Expanded() ? u"1"_s : u"0"_s);
      const QString listExtras = ListExtras(group);
      // An empty List element is left out unless kept list extras need a place to be written.
      if (group.ChildCount() > 0 || !listExtras.isEmpty()) {
        AWriter.writeStartElement(u"List"_s);
        WriteItems(AWriter, group, AAltCreds);
        // Kept list extras are written after all of the group's items.
        WriteXmlFragment(AWriter, listExtras);
        AWriter.writeEndElement();
      }
    }
    // Elements of other tools kept with the item go last, after the item's own elements and its
    // List.
    if (const TComputerListItemExtras *extras = child->Extras())
      WriteXmlFragment(AWriter, extras->XmlElements);
    AWriter.writeEndElement();
  }
}

// ---- reading ----------------------------------------------------------------

int ToInt(const std::optional<QString> &AText)
{
  // A missing element, or text that is not a decimal integer, gives 0. Whitespace is trimmed
  // first, so " 1 " gives 1.
  if (!AText)
    return 0;
  bool ok = false;
  const int value = Trim(*AText).toInt(&ok, 10);
  return ok ? value : 0;
}

TUserConnectAs ModeFromNumber(int AValue)
{
  switch (AValue) {
  case 1:
    return TUserConnectAs::Current;
  case 2:
    return TUserConnectAs::Specified;
  case 255:
    return TUserConnectAs::Prompt;
  default:
    // 0, and numbers no version ever wrote.
    return TUserConnectAs::Inherited;
  }
}

// This layout has no attributes of its own: all are another tool's.
void KeepAttributes(const QXmlStreamAttributes &AAttributes, TComputerListItem &AItem)
{
  // Every attribute is appended in document order, including repeated names.
  for (const QXmlStreamAttribute &attribute : AAttributes)
    AItem.EditExtras().XmlAttributes.emplace_back(attribute.qualifiedName().toString(), attribute.value().toString());
}

// Holds references to the stream reader and the load context, so both must outlive it.
class TLegacyReader
{
public:
  TLegacyReader(QXmlStreamReader &AReader, TLoadContext &AContext) : FReader(AReader), FContext(AContext) {}

  // Reads the item elements inside the current element into AGroup; what
  // else it holds is kept with AGroup for the save. An item without a name
  // is passed over: nothing could show or address it.
  void ReadList(TGroupObject &AGroup, int ALevel)
  {
    QString others;
    // Returns false at the end of the current element, which ends this list.
    while (FReader.readNextStartElement()) {
      const QStringView name = FReader.name();
      const bool isComputer = name == u"Computer";
      if (!isComputer && name != u"Group") {
        others += CopyXmlElement(FReader, ALevel);
        continue;
      }
      TLoadContext::CheckNesting(ALevel);
      if (std::unique_ptr<TComputerListItem> item = ReadItem(isComputer, ALevel))
        AGroup.AddChild(item.release());
    }
    CheckXmlError(FReader);
    if (!others.isEmpty())
      AGroup.EditExtras().XmlListElements = others;
  }

private:
  // Child elements may come in any order in files of other tools, so the
  // values are gathered first and the item is made at the end.
  std::unique_ptr<TComputerListItem> ReadItem(bool AIsComputer, int ALevel)
  {
    std::optional<QString> checked, name, description, mode, userName, password, expanded;
    std::unique_ptr<TGroupObject> children;
    const QXmlStreamAttributes attributes = FReader.attributes();
    QString others;
    while (FReader.readNextStartElement()) {
      const QStringView element = FReader.name();
      std::optional<QString> *target = nullptr;
      if (element == u"Checked")
        target = &checked;
      else if (element == u"Name")
        target = &name;
      else if (element == u"Description")
        target = &description;
      else if (element == u"UserConnectAs")
        target = &mode;
      else if (element == u"UserName")
        target = &userName;
      else if (element == u"UserPassword")
        target = &password;
      else if (element == u"Expanded")
        target = &expanded;
      // Only the first occurrence of each known element is taken. A repeat, a second List, or a
      // List inside a Computer falls through and is kept as foreign markup.
      if (target && !*target)
        *target = FReader.readElementText(QXmlStreamReader::SkipChildElements);
      else if (element == u"List" && !AIsComputer && !children) {
        // The children go into a temporary unnamed group, because the real item can only be built
        // once its name is known.
        children = std::make_unique<TGroupObject>(QString());
        ReadList(*children, ALevel + 1);
      } else
        others += CopyXmlElement(FReader, ALevel + 1);
      CheckXmlError(FReader);
    }
    CheckXmlError(FReader);
    const QString itemName = name.value_or(QString());
    // A nameless item yields null. Any children read into the temporary group are dropped with it,
    // and the name is not noted.
    if (itemName.isEmpty())
      return nullptr;
    FContext.NoteName(itemName, AIsComputer ? itComputer : itGroup);
    std::unique_ptr<TComputerListItem> item;
    if (AIsComputer)
      item = std::make_unique<TComputerObject>(itemName, description.value_or(QString()));
    else {
      auto group = std::make_unique<TGroupObject>(itemName, description.value_or(QString()));
      // A missing Expanded element gives 0, so the group loads collapsed.
      group->SetExpanded(ToInt(expanded) != 0);
      if (children) {
        group->MoveChildrenFrom(*children);
        // The temporary group is discarded after this, so its kept list extras are moved onto the
        // real group here.
        if (children->Extras())
          group->EditExtras().XmlListElements = children->Extras()->XmlListElements;
      }
      item = std::move(group);
    }
    item->SetChecked(ToInt(checked) != 0);
    // Credential elements are always read, but they are applied only when alternative credentials
    // are supported. Otherwise they are discarded.
    if (FContext.SupportsAltCreds())
      FContext.ApplyCredentials(*item, ModeFromNumber(ToInt(mode)), userName.value_or(QString()),
                                password.value_or(QString()));
    KeepAttributes(attributes, *item);
    if (!others.isEmpty())
      item->EditExtras().XmlElements = others;
    return item;
  }

  QXmlStreamReader &FReader;
  TLoadContext &FContext;
};

} // namespace

QByteArray TRhfComputerListSerializer::Write(const TComputerList &AList, bool ASupportsAltCreds)
{
  QByteArray written;
  QXmlStreamWriter writer(&written);
  StartXml(writer);
  writer.writeStartElement(u"List"_s);
  WriteExtraAttributes(writer, AList);
  // The root List gets the same item walk as a nested List, starting from the list object itself.
  WriteItems(writer, AList, ASupportsAltCreds);
  WriteXmlFragment(writer, ListExtras(AList));
  writer.writeEndElement();
  writer.writeEndDocument();
  return FinishXml(written);
}

void TRhfComputerListSerializer::Read(const QByteArray &AData, TComputerList &AList, bool ASupportsAltCreds,
                                      TComputerListLoadReport &AReport)
{
  QXmlStreamReader reader(AData);
  // Prefixed names stay as written, so that what another tool put in the
  // file is written back as it was read.
  reader.setNamespaceProcessing(false);
  ReadToDocumentElement(reader);
  // A document whose root element is anything other than List is rejected before any item is read.
  if (reader.name() != u"List")
    throw ESerializerInvalidDataException(
      Format(T(u"Invalid root node: %s. Expected: %s"_s), reader.name().toString(), u"List"_s));
  TLoadContext context(ASupportsAltCreds);
  // Items are read into this separate list. AList is only reached through Commit.
  TComputerList loaded;
  KeepAttributes(reader.attributes(), loaded);
  // Top-level items are read at level 1, so items in a nested List are at level 2, and so on.
  TLegacyReader(reader, context).ReadList(loaded, 1);
  // Reads the rest of the document so that a malformed trailer is still reported by CheckXmlError
  // before anything is committed.
  while (!reader.atEnd())
    reader.readNext();
  CheckXmlError(reader);
  context.Commit(loaded, AList, AReport);
}

void TRhfComputerListSerializer::DoSave(const TComputerList &AList, const QString &AFileName, bool ASupportsAltCreds)
{
  // Write builds the complete bytes before the file call, so an exception while writing XML
  // happens before the file is touched.
  WriteFileAtomically(AFileName, Write(AList, ASupportsAltCreds));
  LogDebug(GetLogCategory(), u"Computer list saved successfully to: %s"_s, AFileName);
}

void TRhfComputerListSerializer::DoLoad(TComputerList &AList, const QString &AFileName, bool ASupportsAltCreds)
{
  // If Read throws, the success message below is not logged. FReport receives what the load
  // context reports.
  Read(ReadWholeFile(AFileName), AList, ASupportsAltCreds, FReport);
  LogInfo(GetLogCategory(), T(u"Computer list loaded successfully from: %s"_s), AFileName);
}
