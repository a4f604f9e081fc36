/*
 * Reads and writes tool categories as JSON or XML exchange files. Both loaders first read the
 * bytes through ReadFileBytes, which checks existence and size, and only then clear the target
 * collection. A file that cannot be read leaves the collection as it was, while a format fault
 * found after the clear leaves it empty. XML is first parsed into a small TXmlNode tree and then
 * walked by case-insensitive element names. Both writers skip invalid categories and tools and
 * hand their UTF-8 bytes to WriteFile, which sets CRLF line ends, prepends a BOM and saves
 * atomically.
 */
#include "tools/CommandListSerializers.h"

#include "common/CommonAtomicFile.h"
#include "common/CommonText.h"
#include "common/CommonTextDecoding.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace {

// Checked on the open file before readAll, so an oversized file is refused without being loaded
// into memory.
constexpr qint64 MaxFileSize = 64 * 1024 * 1024;
// A start element is refused once 64 elements are already open, so the 65th level of nesting fails
// the load.
constexpr int MaxXmlDepth = 64;

// Every format fault of both loaders is raised through here, tagged with the "Load" operation.
[[noreturn]] void Fail(const QString &AText, const QString &AFileName)
{
  throw ESerializerFormatException(AText, AFileName, u"Load"_s);
}

// A missing path or a directory raises the not-found error; an open failure carries the system's
// error text.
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

// CRLF is collapsed to LF first so existing pairs do not become CR CR LF; e.g. "a\r\nb\nc" becomes
// "a\nb\nc" and then "a\r\nb\r\nc".
void WriteFile(const QString &AFileName, QByteArray AUtf8)
{
  AUtf8.replace("\r\n", "\n");
  AUtf8.replace("\n", "\r\n");
  QString Error;
  if (!SaveFileAtomically(AFileName, QByteArray("\xEF\xBB\xBF") + AUtf8, &Error))
    throw ESerializerFileException(Error, AFileName, u"Save"_s);
}

// The export stamp written into both formats; it is informational and never read back.
QString Now() { return FormatDateTimeClassic(u"yyyy-mm-dd hh:nn:ss"_s, QDateTime::currentDateTime()); }

std::string Utf8(const QString &AText) { return AText.toStdString(); }

// A missing key or a non-string value yields an empty string, so a numeric "name" leaves the item
// nameless and likely invalid.
QString StringField(const json &AObject, const char *AKey)
{
  const auto It = AObject.find(AKey);
  return It != AObject.end() && It->is_string() ? QString::fromStdString(It->get<std::string>()) : QString();
}

// Missing or non-numeric values give 0; numbers are read as double and truncated, so 3.9 gives 3,
// and anything outside the int32 range gives 0 instead of an undefined conversion.
std::int32_t OrderField(const json &AObject, const char *AKey)
{
  const auto It = AObject.find(AKey);
  if (It == AObject.end() || !It->is_number())
    return 0;
  const double Value = It->get<double>();
  return Value >= -2147483648.0 && Value <= 2147483647.0 ? static_cast<std::int32_t>(Value) : 0;
}

// Attributes are not kept; Text is the concatenation of all character data directly inside the
// element, including whitespace between child elements.
struct TXmlNode
{
  QString Name;
  QString Text;
  std::vector<TXmlNode> Children;

  // Returns the first matching child, so later elements with the same name are ignored.
  const TXmlNode *Child(const QString &AName) const
  {
    for (const TXmlNode &Node : Children)
      if (SameText(Node.Name, AName))
        return &Node;
    return nullptr;
  }
  QString ChildText(const QString &AName) const
  {
    const TXmlNode *Node = Child(AName);
    return Node ? Node->Text : QString();
  }
  // The text is trimmed before parsing, e.g. " 7 " gives 7, while "7.5", an empty text or a
  // missing child gives 0.
  std::int32_t ChildNumber(const QString &AName) const
  {
    bool Ok = false;
    const int Value = Trim(ChildText(AName)).toInt(&Ok);
    return Ok ? Value : 0;
  }
};

// Stack holds pointers to the open ancestors of the current position; appending a child can
// reallocate only its parent's Children, and the pointer to the new child is taken after that
// append, so no pointer on the stack is left dangling.
TXmlNode ReadXmlTree(const QString &AFileName)
{
  QXmlStreamReader Reader(AnsiXmlAsUtf8(ReadFileBytes(AFileName)));
  TXmlNode Root;
  std::vector<TXmlNode *> Stack;
  bool HaveRoot = false;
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
        // The new child starts with an empty Text and no children; the pointer below is taken only
        // after push_back, because the append may move the elements of this vector.
        Stack.back()->Children.push_back({Reader.name().toString(), {}, {}});
        Stack.push_back(&Stack.back()->Children.back());
      }
    } else if (Reader.isEndElement() && !Stack.empty())
      Stack.pop_back();
    else if (Reader.isCharacters() && !Stack.empty())
      Stack.back()->Text += Reader.text();
  }
  // Checked before the reader's error so that a document with no root element reports itself as
  // empty rather than as a generic parse error.
  if (!HaveRoot)
    Fail(T(u"XML document is empty"_s), AFileName);
  if (Reader.hasError())
    Fail(T(u"Invalid XML format"_s) + u": "_s + Reader.errorString(), AFileName);
  return Root;
}

} // namespace

QString TCommandsJsonSerializer::GetFormatName() const { return T(u"JSON Format"_s); }

// ordered_json keeps the keys in the order they are assigned here; categories and tools are
// written in collection order, with invalid ones skipped.
void TCommandsJsonSerializer::SaveToFile(const TCommandCategories &ACategories, const QString &AFileName)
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
    json Commands = json::array();
    for (const auto &Command : Category->Items()) {
      if (!Command->IsValid())
        continue;
      json Item = json::object();
      Item["name"] = Utf8(Command->Name());
      Item["operation"] = Utf8(Command->Operation());
      Item["fileName"] = Utf8(Command->FileName());
      Item["parameters"] = Utf8(Command->Parameters());
      Item["directory"] = Utf8(Command->Directory());
      Item["imageName"] = Utf8(Command->GetImageName());
      Item["displayOrder"] = Command->DisplayOrder();
      Commands.push_back(std::move(Item));
    }
    Object["commands"] = std::move(Commands);
    Categories.push_back(std::move(Object));
  }
  Root["categories"] = std::move(Categories);
  // Indented by four spaces; invalid UTF-8 is replaced instead of throwing, and a final newline is
  // added.
  WriteFile(AFileName, QByteArray::fromStdString(Root.dump(4, ' ', false, json::error_handler_t::replace)) + "\n");
}

void TCommandsJsonSerializer::LoadFromFile(TCommandCategories &ACategories, const QString &AFileName)
{
  const QByteArray Bytes = ReadFileBytes(AFileName);
  ACategories.Clear();
  const QString Text = DecodeTextBytes(AnsiBytesAsUtf8(Bytes));
  if (Trim(Text).isEmpty())
    Fail(T(u"JSON file is empty"_s), AFileName);
  // Parsing with exceptions disabled returns a discarded value on malformed text, which the next
  // check turns into a format error.
  const json Root = json::parse(Text.toStdString(), nullptr, false);
  if (Root.is_discarded() || !Root.is_object())
    Fail(T(u"Invalid JSON format"_s), AFileName);
  const auto Found = Root.find("categories");
  if (Found == Root.end() || !Found->is_array())
    Fail(T(u"Categories array not found in JSON"_s), AFileName);
  // Entries that are not objects are skipped silently, and a category with no "commands" array is
  // still kept if valid.
  for (const json &Object : *Found) {
    if (!Object.is_object())
      continue;
    auto Category = std::make_unique<TCommandCategory>();
    Category->SetName(StringField(Object, "name"));
    Category->SetImageName(StringField(Object, "imageName"));
    Category->SetDisplayOrder(OrderField(Object, "displayOrder"));
    const auto Commands = Object.find("commands");
    if (Commands != Object.end() && Commands->is_array())
      for (const json &Item : *Commands) {
        if (!Item.is_object())
          continue;
        auto Command = std::make_unique<TCommand>(StringField(Item, "name"), StringField(Item, "operation"),
                                                  StringField(Item, "fileName"), StringField(Item, "parameters"),
                                                  StringField(Item, "directory"), StringField(Item, "imageName"));
        // The stored display order is applied to the item AddItem returns, after it has been
        // added.
        Category->AddItem(std::move(Command))->SetDisplayOrder(OrderField(Item, "displayOrder"));
      }
    // Validity is judged only after the tools are added; an invalid category is dropped together
    // with all of its tools.
    if (Category->IsValid())
      ACategories.AppendCategory(std::move(Category));
  }
}

QString TCommandsXmlSerializer::GetFormatName() const { return T(u"XML Format"_s); }

void TCommandsXmlSerializer::SaveToFile(const TCommandCategories &ACategories, const QString &AFileName)
{
  QByteArray Data;
  QXmlStreamWriter Writer(&Data);
  Writer.setAutoFormatting(true);
  Writer.writeStartDocument(u"1.0"_s);
  Writer.writeStartElement(u"CommandCategories"_s);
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
    Writer.writeStartElement(u"Commands"_s);
    for (const auto &Command : Category->Items()) {
      if (!Command->IsValid())
        continue;
      Writer.writeStartElement(u"Command"_s);
      Writer.writeTextElement(u"Name"_s, Command->Name());
      Writer.writeTextElement(u"Operation"_s, Command->Operation());
      Writer.writeTextElement(u"FileName"_s, Command->FileName());
      Writer.writeTextElement(u"Parameters"_s, Command->Parameters());
      Writer.writeTextElement(u"Directory"_s, Command->Directory());
      Writer.writeTextElement(u"ImageName"_s, Command->GetImageName());
      Writer.writeTextElement(u"DisplayOrder"_s, QString::number(Command->DisplayOrder()));
      Writer.writeEndElement();
    }
    // Closes Commands, then Category.
    Writer.writeEndElement();
    Writer.writeEndElement();
  }
  // Closes Categories, then the CommandCategories root.
  Writer.writeEndElement();
  Writer.writeEndElement();
  Writer.writeEndDocument();
  // Any raw carriage return becomes a character reference here, before WriteFile runs, so the
  // line-end rewrite cannot pair it with a newline and the reader gets it back as a CR.
  Data.replace("\r", "&#13;");
  WriteFile(AFileName, Data);
}

void TCommandsXmlSerializer::LoadFromFile(TCommandCategories &ACategories, const QString &AFileName)
{
  const TXmlNode Root = ReadXmlTree(AFileName);
  ACategories.Clear();
  // Root, Categories, Category and Command names are all compared ignoring case; other child
  // elements are skipped.
  if (!SameText(Root.Name, u"CommandCategories"_s))
    Fail(T(u"Invalid XML root node"_s), AFileName);
  const TXmlNode *CategoriesNode = Root.Child(u"Categories"_s);
  if (!CategoriesNode)
    Fail(T(u"Categories node not found in XML"_s), AFileName);
  for (const TXmlNode &Node : CategoriesNode->Children) {
    if (!SameText(Node.Name, u"Category"_s))
      continue;
    auto Category = std::make_unique<TCommandCategory>();
    Category->SetName(Node.ChildText(u"Name"_s));
    Category->SetImageName(Node.ChildText(u"ImageName"_s));
    Category->SetDisplayOrder(Node.ChildNumber(u"DisplayOrder"_s));
    // A category without a Commands element is loaded with no tools.
    if (const TXmlNode *Commands = Node.Child(u"Commands"_s))
      for (const TXmlNode &Item : Commands->Children) {
        if (!SameText(Item.Name, u"Command"_s))
          continue;
        auto Command = std::make_unique<TCommand>(Item.ChildText(u"Name"_s), Item.ChildText(u"Operation"_s),
                                                  Item.ChildText(u"FileName"_s), Item.ChildText(u"Parameters"_s),
                                                  Item.ChildText(u"Directory"_s), Item.ChildText(u"ImageName"_s));
        Category->AddItem(std::move(Command))->SetDisplayOrder(Item.ChildNumber(u"DisplayOrder"_s));
      }
    if (Category->IsValid())
      ACategories.AppendCategory(std::move(Category));
  }
}

// Keys the factory by file extension; each lambda creates a new serializer on every request.
void RegisterCommandsSerializers()
{
  TCommandsSerializerFactory::RegisterSerializer(u".json"_s,
                                                 [] { return std::make_unique<TCommandsJsonSerializer>(); });
  TCommandsSerializerFactory::RegisterSerializer(u".xml"_s, [] { return std::make_unique<TCommandsXmlSerializer>(); });
}
