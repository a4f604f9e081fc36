/*
 * Reads and writes preset categories as exchange files in three formats and registers each format
 * under its file extension. The JSON and XML writers walk each valid category and its valid
 * presets into a document, and the shared WriteFile stores it with a UTF-8 byte order mark and
 * CRLF line ends; the plain text writer produces a readable listing that its own loader refuses to
 * read back. Both readers take the file's bytes through ReadFileBytes, then empty the target
 * collection, parse the whole document and append each rebuilt category only if it is valid.
 * Format problems go out through Fail as ESerializerFormatException.
 */
#include "presets/PresetsSerializers.h"

#include "common/CommonAtomicFile.h"
#include "common/CommonText.h"
#include "common/CommonTextDecoding.h"
#include "delivery/SendMessageJobBuilder.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace {

// Exchange files are small; a far larger one is not ours.
constexpr qint64 MaxFileSize = 64 * 1024 * 1024;

// Never returns: it raises a format error tagged with the Load operation, so a failed check can
// end with it.
[[noreturn]] void Fail(const QString &AText, const QString &AFileName = QString())
{
  throw ESerializerFormatException(AText, AFileName, u"Load"_s);
}

// Checks three failures in this order: no such regular file, an open error carrying the system's
// message, and a file over MaxFileSize (64 MiB). Only after all three pass is the whole content
// read into memory.
QByteArray ReadFileBytes(const QString &AFileName)
{
  if (!QFileInfo(AFileName).isFile())
    throw ESerializerFileNotFoundException(AFileName);
  QFile File(AFileName);
  if (!File.open(QIODevice::ReadOnly))
    throw ESerializerFileException(File.errorString(), AFileName, u"Load"_s);
  if (File.size() > MaxFileSize)
    Fail(T(u"File is too large"_s), AFileName);
  return File.readAll();
}

void WriteFile(const QString &AFileName, const QByteArray &AUtf8)
{
  QString Error;
  // Every file saved here starts with the UTF-8 byte order mark. SaveFileAtomically reports its
  // failure through Error, which becomes the message of the Save exception.
  if (!SaveFileAtomically(AFileName, QByteArray("\xEF\xBB\xBF") + AUtf8, &Error))
    throw ESerializerFileException(Error, AFileName, u"Save"_s);
}

// Normalises line ends to CRLF in two passes. Collapsing CRLF first keeps existing pairs from
// turning into CR CR LF. Example: "a\r\nb\nc" becomes "a\nb\nc", then "a\r\nb\r\nc".
QByteArray WithCrLf(QByteArray AText)
{
  AText.replace("\r\n", "\n");
  AText.replace("\n", "\r\n");
  return AText;
}

// Local export timestamp, written into the JSON and XML headers and the text listing.
QString Now() { return FormatDateTimeClassic(u"yyyy-mm-dd hh:nn:ss"_s, QDateTime::currentDateTime()); }

std::string Utf8(const QString &AText) { return AText.toStdString(); }

// Yields an empty string when the key is missing or its value is not a JSON string, so a number or
// null in a text field is dropped rather than rejected.
QString StringField(const json &AObject, const char *AKey)
{
  const auto It = AObject.find(AKey);
  return It != AObject.end() && It->is_string() ? QString::fromStdString(It->get<std::string>()) : QString();
}

std::int32_t OrderField(const json &AObject, const char *AKey, const QString &AFileName)
{
  const auto It = AObject.find(AKey);
  if (It == AObject.end())
    return 0;
  if (!It->is_number())
    Fail(T(u"Invalid JSON format"_s) + u": "_s + QString::fromUtf8(AKey), AFileName);
  const double Value = It->get<double>();
  return Value >= -2147483648.0 && Value <= 2147483647.0 ? static_cast<std::int32_t>(Value) : 0;
}

// Reports a missing file first, so the caller gets the same not-found error as from the other
// readers; an existing file always yields the unsupported-format error.
void RaiseTextNotReadable(const QString &AFileName)
{
  if (!QFileInfo(AFileName).isFile())
    throw ESerializerFileNotFoundException(AFileName);
  throw ESerializerException(
    T(u"Loading from plain text format is not supported. Use JSON or XML format for import/export."_s), AFileName,
    u"Load"_s);
}

// A small element tree for the XML reader: the file is small, and lookups
// by child name (in any letter case) read more plainly from a tree.
struct TXmlNode
{
  QString Name;
  QString Text;
  std::vector<TXmlNode> Children;

  // Returns the first child whose name matches, so a repeated element hides the later ones;
  // returns null when none matches.
  const TXmlNode *Child(const QString &AName) const
  {
    for (const TXmlNode &Node : Children)
      if (SameText(Node.Name, AName))
        return &Node;
    return nullptr;
  }
  // An absent child reads as an empty string, the same as an empty element.
  QString ChildText(const QString &AName) const
  {
    const TXmlNode *Node = Child(AName);
    return Node ? Node->Text : QString();
  }
  // Surrounding whitespace is trimmed before parsing; absent, empty or non-integer text gives 0.
  // For example, " 7 " gives 7 and "7x" gives 0.
  std::int32_t ChildNumber(const QString &AName) const
  {
    bool Ok = false;
    const int Value = Trim(ChildText(AName)).toInt(&Ok);
    return Ok ? Value : 0;
  }
};

// A document nested deeper than this many elements aborts the XML load.
constexpr int MaxXmlDepth = 64;

} // namespace

QString TPresetsJsonSerializer::GetFormatName() const { return T(u"JSON Format"_s); }

// The ordered JSON type keeps keys in insertion order: the header fields first, then each valid
// category with its valid presets. Message types are written by name and orders as integers.
void TPresetsJsonSerializer::SaveToFile(const TPresetCategories &ACategories, const QString &AFileName)
{
  json Root = json::object();
  Root["version"] = "1.0";
  Root["exportDate"] = Utf8(Now());
  json Categories = json::array();
  for (const auto &Category : ACategories.Categories()) {
    if (!Category->IsValid())
      continue;
    json Object = json::object();
    Object["name"] = Utf8(Category->Name());
    Object["imageName"] = Utf8(Category->GetImageName());
    Object["displayOrder"] = Category->DisplayOrder();
    json Presets = json::array();
    for (const auto &Preset : Category->Items()) {
      if (!Preset->IsValid())
        continue;
      json Item = json::object();
      Item["name"] = Utf8(Preset->Name());
      Item["messageTitle"] = Utf8(Preset->MessageTitle());
      Item["messageText"] = Utf8(Preset->MessageText());
      Item["messageType"] = Utf8(MsgTypeToName(Preset->MessageType()));
      Item["displayOrder"] = Preset->DisplayOrder();
      Presets.push_back(std::move(Item));
    }
    Object["presets"] = std::move(Presets);
    Categories.push_back(std::move(Object));
  }
  Root["categories"] = std::move(Categories);
  // Uses a four-space indent, leaves non-ASCII unescaped, and replaces invalid UTF-8 in a string
  // instead of throwing. Line breaks inside strings come out escaped, so WithCrLf only touches the
  // layout newlines; a final CRLF ends the file.
  const std::string Text = Root.dump(4, ' ', false, json::error_handler_t::replace);
  WriteFile(AFileName, WithCrLf(QByteArray::fromStdString(Text)) + "\r\n");
}

// ReadFileBytes runs before Clear, so a missing, unreadable or oversized file leaves ACategories
// as it was. Any later failure leaves it either empty or holding the categories appended so far.
void TPresetsJsonSerializer::LoadFromFile(TPresetCategories &ACategories, const QString &AFileName)
{
  const QByteArray Bytes = ReadFileBytes(AFileName);
  ACategories.Clear();
  const QString Text = DecodeTextBytes(AnsiBytesAsUtf8(Bytes));
  if (Trim(Text).isEmpty())
    Fail(T(u"JSON file is empty"_s), AFileName);
  // With exceptions off, malformed input yields a discarded value and is reported as a format
  // error. A valid document whose top level is not an object fails the same way.
  const json Root = json::parse(Text.toStdString(), nullptr, false);
  if (Root.is_discarded() || !Root.is_object())
    Fail(T(u"Invalid JSON format"_s), AFileName);
  const auto Found = Root.find("categories");
  if (Found == Root.end())
    Fail(T(u"Categories array not found in JSON"_s), AFileName);
  if (!Found->is_array())
    Fail(T(u"Categories is not an array"_s), AFileName);
  // Non-object entries in either array are skipped silently. A category without a presets array is
  // kept with no presets, provided it is valid.
  for (const json &Object : *Found) {
    if (!Object.is_object())
      continue;
    auto Category = std::make_unique<TPresetCategory>();
    Category->SetName(StringField(Object, "name"));
    Category->SetImageName(StringField(Object, "imageName"));
    Category->SetDisplayOrder(OrderField(Object, "displayOrder", AFileName));
    const auto Presets = Object.find("presets");
    if (Presets != Object.end() && Presets->is_array())
      for (const json &Item : *Presets) {
        if (!Item.is_object())
          continue;
        auto Preset =
          std::make_unique<TPreset>(StringField(Item, "name"), StringField(Item, "messageTitle"),
                                    StringField(Item, "messageText"), NameToMsgType(StringField(Item, "messageType")));
        // Read before the preset is added, so a bad displayOrder fails before the category
        // changes. The value then overrides whatever order AddItem gave the preset.
        const std::int32_t Order = OrderField(Item, "displayOrder", AFileName);
        Category->AddItem(std::move(Preset))->SetDisplayOrder(Order);
      }
    // An invalid category is dropped together with all of its presets.
    if (Category->IsValid())
      ACategories.AppendCategory(std::move(Category));
  }
}

QString TPresetsXmlSerializer::GetFormatName() const { return T(u"XML Format"_s); }

// QXmlStreamWriter escapes element text. Its auto-formatting indents with LF line ends, which
// WithCrLf later turns into CRLF.
void TPresetsXmlSerializer::SaveToFile(const TPresetCategories &ACategories, const QString &AFileName)
{
  QByteArray Data;
  QXmlStreamWriter Writer(&Data);
  Writer.setAutoFormatting(true);
  Writer.writeStartDocument(u"1.0"_s);
  Writer.writeStartElement(u"PresetCategories"_s);
  Writer.writeAttribute(u"version"_s, u"1.0"_s);
  Writer.writeAttribute(u"exportDate"_s, Now());
  Writer.writeStartElement(u"Categories"_s);
  for (const auto &Category : ACategories.Categories()) {
    if (!Category->IsValid())
      continue;
    Writer.writeStartElement(u"Category"_s);
    Writer.writeTextElement(u"Name"_s, Category->Name());
    Writer.writeTextElement(u"ImageName"_s, Category->GetImageName());
    Writer.writeTextElement(u"DisplayOrder"_s, QString::number(Category->DisplayOrder()));
    Writer.writeStartElement(u"Presets"_s);
    for (const auto &Preset : Category->Items()) {
      if (!Preset->IsValid())
        continue;
      Writer.writeStartElement(u"Preset"_s);
      Writer.writeTextElement(u"Name"_s, Preset->Name());
      Writer.writeTextElement(u"MessageTitle"_s, Preset->MessageTitle());
      Writer.writeTextElement(u"MessageText"_s, Preset->MessageText());
      Writer.writeTextElement(u"MessageType"_s, MsgTypeToName(Preset->MessageType()));
      Writer.writeTextElement(u"DisplayOrder"_s, QString::number(Preset->DisplayOrder()));
      Writer.writeEndElement();
    }
    Writer.writeEndElement();
    Writer.writeEndElement();
  }
  Writer.writeEndElement();
  Writer.writeEndElement();
  Writer.writeEndDocument();
  // A CR written raw would be read back as a line feed; the writer leaves
  // it to us, so it goes out as a character reference.
  Data.replace("\r", "&#13;");
  // After the replacement the data holds no CR, so WithCrLf only turns LFs into CRLF. An XML
  // reader folds each CRLF back into LF, and &#13; restores the CR. Example: text "a\r\nb" is
  // written as "a&#13;\r\nb" and read back as "a\r\nb".
  WriteFile(AFileName, WithCrLf(Data));
}

// Builds a TXmlNode tree of the whole document first, then maps it to categories. Elements match
// by name in any letter case, and unknown elements are ignored.
void TPresetsXmlSerializer::LoadFromFile(TPresetCategories &ACategories, const QString &AFileName)
{
  const QByteArray Bytes = ReadFileBytes(AFileName);
  ACategories.Clear();
  QXmlStreamReader Reader(AnsiXmlAsUtf8(Bytes));
  TXmlNode Root;
  // Holds the path from the root to the open element. Only the topmost node ever gains children,
  // and its earlier children have already been popped, so a reallocation of that vector leaves
  // every pointer on the stack valid.
  std::vector<TXmlNode *> Stack;
  bool HaveRoot = false;
  // Each start tag pushes a node and each end tag pops one. Character data, including the
  // whitespace between child elements, is appended to the open node's text; only leaf text is read
  // later.
  while (!Reader.atEnd()) {
    Reader.readNext();
    if (Reader.isStartElement()) {
      if (Stack.size() >= MaxXmlDepth)
        Fail(T(u"Invalid XML format"_s), AFileName);
      if (Stack.empty()) {
        Root.Name = Reader.name().toString();
        HaveRoot = true;
        Stack.push_back(&Root);
      } else {
        Stack.back()->Children.push_back({Reader.name().toString(), {}, {}});
        Stack.push_back(&Stack.back()->Children.back());
      }
    } else if (Reader.isEndElement() && !Stack.empty())
      Stack.pop_back();
    else if (Reader.isCharacters() && !Stack.empty())
      Stack.back()->Text += Reader.text();
  }
  // A parse error before any element is reported as an empty document; any other parse error is
  // reported with the reader's message.
  if (Reader.hasError()) {
    if (!HaveRoot)
      Fail(T(u"XML document is empty"_s), AFileName);
    Fail(T(u"Invalid XML format"_s) + u": "_s + Reader.errorString(), AFileName);
  }
  if (!HaveRoot)
    Fail(T(u"XML document is empty"_s), AFileName);
  if (!SameText(Root.Name, u"PresetCategories"_s))
    Fail(T(u"Invalid XML root node"_s), AFileName);
  const TXmlNode *CategoriesNode = Root.Child(u"Categories"_s);
  if (!CategoriesNode)
    Fail(T(u"Categories node not found in XML"_s), AFileName);
  // Only elements named Category are read; other children of Categories are skipped.
  for (const TXmlNode &Node : CategoriesNode->Children) {
    if (!SameText(Node.Name, u"Category"_s))
      continue;
    auto Category = std::make_unique<TPresetCategory>();
    Category->SetName(Node.ChildText(u"Name"_s));
    Category->SetImageName(Node.ChildText(u"ImageName"_s));
    Category->SetDisplayOrder(Node.ChildNumber(u"DisplayOrder"_s));
    if (const TXmlNode *Presets = Node.Child(u"Presets"_s))
      for (const TXmlNode &Item : Presets->Children) {
        if (!SameText(Item.Name, u"Preset"_s))
          continue;
        // A missing MessageType element maps the name None, whereas the JSON reader passes an
        // empty string for a missing field.
        const TXmlNode *TypeNode = Item.Child(u"MessageType"_s);
        auto Preset = std::make_unique<TPreset>(Item.ChildText(u"Name"_s), Item.ChildText(u"MessageTitle"_s),
                                                Item.ChildText(u"MessageText"_s),
                                                NameToMsgType(TypeNode ? TypeNode->Text : u"None"_s));
        Category->AddItem(std::move(Preset))->SetDisplayOrder(Item.ChildNumber(u"DisplayOrder"_s));
      }
    if (Category->IsValid())
      ACategories.AppendCategory(std::move(Category));
  }
}

QString TPresetsTextSerializer::GetFormatName() const { return T(u"Plain Text Format"_s); }

// Writes a listing made of a banner, a block for each valid category with its valid presets, and
// an end banner, all joined with CRLF. Nothing is escaped: preset text goes out between the dashed
// markers as it is.
void TPresetsTextSerializer::SaveToFile(const TPresetCategories &ACategories, const QString &AFileName)
{
  const QString E(55, u'=');
  const QString D(55, u'-');
  QStringList Lines{E, u"  PRESET CATEGORIES"_s, u"  Exported: "_s + Now(), E, QString()};
  for (const auto &Category : ACategories.Categories()) {
    if (!Category->IsValid())
      continue;
    Lines << QString() << D << u"CATEGORY: "_s + Category->Name() << D << QString();
    for (const auto &Preset : Category->Items()) {
      if (!Preset->IsValid())
        continue;
      // Message lines are indented like the rest of the block: every CRLF gains two spaces after
      // it, and the first line gets them below. For example, "Hi\r\nBye" ends up as "  Hi\r\n
      // Bye".
      QString Text = NormalizeLineBreaksCRLF(Preset->MessageText());
      Text.replace(u"\r\n"_s, u"\r\n  "_s);
      Lines << u"  [PRESET]"_s << u"  Name: "_s + Preset->Name() << u"  Message Title: "_s + Preset->MessageTitle()
            << u"  Message Type: "_s + MsgTypeToName(Preset->MessageType()) << u"  Message Text:"_s << u"  ---"_s
            << u"  "_s + Text << u"  ---"_s << QString();
    }
  }
  Lines << E << u"  END OF FILE"_s << E;
  WriteFile(AFileName, (Lines.join(u"\r\n"_s) + u"\r\n"_s).toUtf8());
}

// Always throws; the unnamed categories argument is left untouched.
void TPresetsTextSerializer::LoadFromFile(TPresetCategories &, const QString &AFileName)
{
  RaiseTextNotReadable(AFileName);
}

// Maps each file extension to a factory lambda that creates a new serializer on each call.
void RegisterPresetsSerializers()
{
  TPresetsSerializerFactory::RegisterSerializer(u".json"_s, [] { return std::make_unique<TPresetsJsonSerializer>(); });
  TPresetsSerializerFactory::RegisterSerializer(u".xml"_s, [] { return std::make_unique<TPresetsXmlSerializer>(); });
  TPresetsSerializerFactory::RegisterSerializer(u".txt"_s, [] { return std::make_unique<TPresetsTextSerializer>(); });
}
