#include "computerlist/ComputerListSerializersJson.h"

#include "common/CommonFormat.h"
#include "common/CommonTextDecoding.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <nlohmann/json.hpp>
#ifdef PIGEONPOST_HAVE_SIMDJSON
#include <simdjson.h>
#endif

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>

using namespace Qt::StringLiterals;
using namespace ComputerListFiles;

QString TJsonComputerListSerializer::GetFileExtension() const { return u".json"_s; }

QString TJsonComputerListSerializer::GetFormatName() const { return T(u"JSON Format"_s); }

// ---- writing ----------------------------------------------------------------
//
// The document is written by hand rather than built as a JSON tree first:
// the key order is fixed anyway, and a list of 100 000 computers then costs
// one output buffer instead of a second copy of the whole tree. The layout is
// the usual pretty print with an indentation of 2.

namespace {

using ordered_json = nlohmann::ordered_json;

class TJsonWriter
{
public:
  explicit TJsonWriter(bool ASupportsAltCreds) : FAltCreds(ASupportsAltCreds) {}

  QByteArray Run(const TComputerList &AList)
  {
    FOut = Utf8Bom();
    FOut.append("{");
    FFirst = true;
    FIndent = 1;
    Key("type");
    String(u"computerList"_s);
    Key("schemaVersion");
    String(QString::fromUtf16(SchemaVersion));
    Credentials(AList);
    Extras(AList);
    Key("items");
    Items(AList);
    FOut.append("\r\n}\r\n");
    return std::move(FOut);
  }

private:
  void NewLine()
  {
    FOut.append("\r\n");
    FOut.append(QByteArray(FIndent * 2, ' '));
  }

  void Key(const char *AKey)
  {
    if (!FFirst)
      FOut.append(',');
    FFirst = false;
    NewLine();
    FOut.append('"');
    FOut.append(AKey);
    FOut.append("\": ");
  }

  void String(const QString &AValue)
  {
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = AValue.toUtf8();
    FOut.append('"');
    for (const char ch : utf8) {
      const auto c = static_cast<unsigned char>(ch);
      switch (c) {
      case '"':
        FOut.append("\\\"");
        break;
      case '\\':
        FOut.append("\\\\");
        break;
      case '\b':
        FOut.append("\\b");
        break;
      case '\f':
        FOut.append("\\f");
        break;
      case '\n':
        FOut.append("\\n");
        break;
      case '\r':
        FOut.append("\\r");
        break;
      case '\t':
        FOut.append("\\t");
        break;
      default:
        if (c < 0x20) {
          FOut.append("\\u00");
          FOut.append(hex[c >> 4]);
          FOut.append(hex[c & 15]);
        } else
          FOut.append(ch);
      }
    }
    FOut.append('"');
  }

  void Bool(bool AValue) { FOut.append(AValue ? "true" : "false"); }

  // The keys this program does not know, as they were read, after its own.
  void Extras(const TComputerListItem &AItem)
  {
    const TComputerListItemExtras *extras = AItem.Extras();
    if (!extras || extras->JsonMembers.isEmpty())
      return;
    const auto members = ordered_json::parse(extras->JsonMembers.toStdString(), nullptr, false);
    if (!members.is_object())
      return;
    const QByteArray indent = "\r\n" + QByteArray(FIndent * 2, ' ');
    for (const auto &[key, value] : members.items()) {
      if (!FFirst)
        FOut.append(',');
      FFirst = false;
      NewLine();
      FOut.append(
        QByteArray::fromStdString(ordered_json(key).dump(-1, ' ', false, ordered_json::error_handler_t::replace)));
      FOut.append(": ");
      QByteArray text = QByteArray::fromStdString(value.dump(2, ' ', false, ordered_json::error_handler_t::replace));
      FOut.append(text.replace("\n", indent));
    }
  }

  void Credentials(const TComputerListItem &AItem)
  {
    if (!FAltCreds)
      return;
    Key("userConnectAs");
    String(UserConnectAsToText(AItem.UserConnectAs()));
    if (AItem.UserConnectAs() == TUserConnectAs::Specified) {
      Key("userName");
      String(AItem.UserName());
      Key("userPassword");
      String(StoredPassword(AItem));
    }
  }

  void Items(const TGroupObject &AGroup)
  {
    if (AGroup.ChildCount() == 0) {
      FOut.append("[]");
      return;
    }
    FOut.append('[');
    ++FIndent;
    bool firstItem = true;
    for (const TComputerListItem *child : AGroup.Children()) {
      if (!firstItem)
        FOut.append(',');
      firstItem = false;
      NewLine();
      Item(*child);
    }
    --FIndent;
    NewLine();
    FOut.append(']');
  }

  void Item(const TComputerListItem &AItem)
  {
    const bool isComputer = AItem.GetItemType() == itComputer;
    FOut.append('{');
    ++FIndent;
    FFirst = true;
    Key("type");
    String(isComputer ? u"computer"_s : u"group"_s);
    Key("name");
    String(AItem.Name());
    Key("description");
    String(AItem.Description());
    Key("imageName");
    String(AItem.ImageName());
    Key("checked");
    Bool(AItem.Checked());
    if (!AItem.Notes().isEmpty()) {
      Key("notes");
      String(AItem.Notes());
    }
    if (isComputer) {
      if (static_cast<const TComputerObject &>(AItem).Favorite()) {
        Key("favorite");
        Bool(true);
      }
    } else {
      Key("expanded");
      Bool(static_cast<const TGroupObject &>(AItem).Expanded());
    }
    Credentials(AItem);
    Extras(AItem);
    if (!isComputer) {
      Key("items");
      Items(static_cast<const TGroupObject &>(AItem));
    }
    --FIndent;
    NewLine();
    FOut.append('}');
    FFirst = false;
  }

  bool FAltCreds;
  QByteArray FOut;
  bool FFirst = true;
  int FIndent = 0;
};

// ---- reading ----------------------------------------------------------------
//
// A SAX reader builds the items as it goes (no JSON tree in between). Keys
// may come in any order, so each object collects its values and its children
// first and becomes an item when it closes. Errors inside an "items" array
// are held until its owner closes: the items of a computer, or of an object
// that is skipped, never fail the file.

using json = nlohmann::json;

struct TObjectFrame
{
  bool IsRoot = false;
  int Level = 0; // 0 for the root, 1 for its items, ...
  std::optional<QString> Type;
  std::optional<QString> SchemaVersion;
  QString Name;
  QString Description;
  std::optional<QString> ImageName;
  std::optional<bool> Checked;
  std::optional<QString> Notes;
  std::optional<bool> Favorite;
  std::optional<bool> Expanded;
  std::optional<QString> UserConnectAs;
  QString UserName;
  QString UserPassword;
  std::vector<std::unique_ptr<TComputerListItem>> Children;
  std::optional<QString> PendingError;
  QString CurrentKey;
  ordered_json Extras = ordered_json::object(); // the keys this program does not use
};

// Keys of an item (and of the list) that this program reads and writes.
bool IsKnownKey(const QString &AKey)
{
  static const QStringList known = {u"type"_s,      u"schemaVersion"_s, u"name"_s,     u"description"_s,
                                    u"imageName"_s, u"checked"_s,       u"notes"_s,    u"favorite"_s,
                                    u"expanded"_s,  u"userConnectAs"_s, u"userName"_s, u"userPassword"_s,
                                    u"items"_s};
  return known.contains(AKey);
}

// Rebuilds the value of an unknown key from the reader's events, so that a
// save can write it back.
class TValueCapture
{
public:
  bool Active() const { return FActive; }
  void Begin(const std::string &AKey)
  {
    FActive = true;
    FKey = AKey;
    FValue = ordered_json();
    FOpen.clear();
    FKeys.clear();
  }
  // Each returns true when the whole value has been read.
  bool Value(ordered_json AValue)
  {
    Add(std::move(AValue));
    return FOpen.empty();
  }
  // ALevel is that of the item holding the key (0 for the root). The value
  // counts towards the nesting bound as groups do, as XML elements inside a
  // computer do: it is kept in memory and written back recursively.
  void Open(ordered_json AContainer, int ALevel)
  {
    TLoadContext::CheckNesting(ALevel + int(FOpen.size()) + 1);
    FOpen.push_back(Add(std::move(AContainer)));
    FKeys.emplace_back();
  }
  bool Close()
  {
    FOpen.pop_back();
    FKeys.pop_back();
    return FOpen.empty();
  }
  void Key(const std::string &AKey) { FKeys.back() = AKey; }
  void Finish(ordered_json &AInto)
  {
    AInto[FKey] = std::move(FValue);
    FActive = false;
  }

private:
  ordered_json *Add(ordered_json AValue)
  {
    if (FOpen.empty()) {
      FValue = std::move(AValue);
      return &FValue;
    }
    ordered_json &parent = *FOpen.back();
    if (parent.is_object()) {
      ordered_json &slot = parent[FKeys.back()];
      slot = std::move(AValue);
      return &slot;
    }
    parent.push_back(std::move(AValue));
    return &parent.back();
  }

  bool FActive = false;
  std::string FKey;
  ordered_json FValue;
  std::vector<ordered_json *> FOpen; // the containers still open, outermost first
  std::vector<std::string> FKeys; // the key being read in each open object
};

// The parser's text as a person reads it: "at line 3, column 12: unexpected
// '}'; expected ...", without its exception code and grammar terms, and
// short, as the file's own bytes may be quoted in it.
QString ReadableParseError(const QString &AWhat)
{
  QString text = AWhat;
  if (const qsizetype at = text.indexOf(u" at line "_s); at >= 0)
    text = text.mid(at + 1);
  static const QRegularExpression grammar(u": syntax error (while parsing [^-]* )?- "_s);
  text.replace(grammar, u": "_s);
  constexpr qsizetype MaxLength = 200;
  if (text.size() > MaxLength)
    text = text.left(text.at(MaxLength - 1).isHighSurrogate() ? MaxLength - 1 : MaxLength) + u"..."_s;
  return text;
}

class TJsonReader : public nlohmann::json_sax<json>
{
public:
  TJsonReader(TLoadContext &AContext, TComputerList &AList) : FContext(AContext), FList(AList) {}

  bool null() override
  {
    Unknown(nullptr);
    return true;
  }
  bool boolean(bool AValue) override
  {
    if (Unknown(AValue))
      return true;
    TObjectFrame &frame = Top();
    const QString &key = frame.CurrentKey;
    if (key == u"checked"_s)
      frame.Checked = AValue;
    else if (key == u"favorite"_s)
      frame.Favorite = AValue;
    else if (key == u"expanded"_s)
      frame.Expanded = AValue;
    return true;
  }
  // Numbers are never values of ours; they only matter at the top level.
  bool number_integer(number_integer_t AValue) override
  {
    Unknown(AValue);
    return true;
  }
  bool number_unsigned(number_unsigned_t AValue) override
  {
    Unknown(AValue);
    return true;
  }
  bool number_float(number_float_t AValue, const string_t &) override
  {
    Unknown(AValue);
    return true;
  }
  bool binary(binary_t &) override
  {
    Unknown(nullptr);
    return true;
  }

  bool string(string_t &AValue) override
  {
    if (Unknown(AValue))
      return true;
    TObjectFrame &frame = Top();
    const QString &key = frame.CurrentKey;
    const QString value = QString::fromUtf8(AValue.data(), qsizetype(AValue.size()));
    if (key == u"type"_s)
      frame.Type = value;
    else if (key == u"name"_s)
      frame.Name = value;
    else if (key == u"description"_s)
      frame.Description = value;
    else if (key == u"imageName"_s)
      frame.ImageName = value;
    else if (key == u"notes"_s)
      frame.Notes = value;
    else if (key == u"userConnectAs"_s)
      frame.UserConnectAs = value;
    else if (key == u"userName"_s)
      frame.UserName = value;
    else if (key == u"userPassword"_s)
      frame.UserPassword = value;
    else if (key == u"schemaVersion"_s && frame.IsRoot)
      frame.SchemaVersion = value;
    return true;
  }

  bool start_object(std::size_t) override
  {
    if (FCapture.Active()) {
      FCapture.Open(ordered_json::object(), Top().Level);
      return true;
    }
    if (FIgnore > 0) {
      ++FIgnore;
      return true;
    }
    if (FObjects.empty() && FInItems.empty()) {
      if (FDone)
        return Fail();
      FObjects.emplace_back();
      FObjects.back().IsRoot = true;
      FInItems.push_back(false);
      return true;
    }
    if (FInItems.back()) {
      // An element of an "items" array: one item.
      const int level = Top().Level + 1;
      TLoadContext::CheckNesting(level);
      FObjects.emplace_back();
      FObjects.back().Level = level;
      FInItems.push_back(false);
      return true;
    }
    if (StartsUnknown()) {
      FCapture.Open(ordered_json::object(), Top().Level);
      return true;
    }
    FIgnore = 1; // an object as the value of a key of ours: not a value we read
    return true;
  }

  bool key(string_t &AKey) override
  {
    if (FCapture.Active())
      FCapture.Key(AKey);
    else if (FIgnore == 0)
      Top().CurrentKey = QString::fromUtf8(AKey.data(), qsizetype(AKey.size()));
    return true;
  }

  bool end_object() override
  {
    if (FCapture.Active()) {
      if (FCapture.Close())
        FCapture.Finish(Top().Extras);
      return true;
    }
    if (FIgnore > 0) {
      --FIgnore;
      return true;
    }
    TObjectFrame frame = std::move(FObjects.back());
    FObjects.pop_back();
    FInItems.pop_back();
    if (frame.IsRoot) {
      FinishRoot(frame);
      FDone = true;
      return true;
    }
    FinishItem(frame);
    return true;
  }

  bool start_array(std::size_t) override
  {
    if (FCapture.Active()) {
      FCapture.Open(ordered_json::array(), Top().Level);
      return true;
    }
    if (FIgnore > 0) {
      ++FIgnore;
      return true;
    }
    if (FObjects.empty())
      return Fail();
    if (!FInItems.back() && Top().CurrentKey == u"items"_s) {
      // A repeated key replaces what the earlier one held.
      Top().Children.clear();
      Top().PendingError.reset();
      FInItems.back() = true;
      return true;
    }
    if (StartsUnknown()) {
      FCapture.Open(ordered_json::array(), Top().Level);
      return true;
    }
    FIgnore = 1;
    return true;
  }

  bool end_array() override
  {
    if (FCapture.Active()) {
      if (FCapture.Close())
        FCapture.Finish(Top().Extras);
      return true;
    }
    if (FIgnore > 0) {
      --FIgnore;
      return true;
    }
    FInItems.back() = false;
    return true;
  }

  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &AError) override
  {
    FParseError = ReadableParseError(QString::fromUtf8(AError.what()));
    return false;
  }

  bool Failed() const { return FNotAnObject; }
  const QString &ParseError() const { return FParseError; }

private:
  TObjectFrame &Top() { return FObjects.back(); }

  // True when a scalar lands on a key of the object being read.
  bool Scalar()
  {
    if (FIgnore > 0)
      return false;
    if (FObjects.empty()) {
      FNotAnObject = true;
      return false;
    }
    return !FInItems.back();
  }

  // A scalar: kept when it is the value of an unknown key (or inside one);
  // true when it was taken that way or is not read at all, false when it
  // is the value of a key of ours.
  template <class V> bool Unknown(V &&AValue)
  {
    if (FCapture.Active()) {
      if (FCapture.Value(ordered_json(std::forward<V>(AValue))))
        FCapture.Finish(Top().Extras);
      return true;
    }
    if (!Scalar())
      return true;
    if (!StartsUnknown())
      return false;
    FCapture.Value(ordered_json(std::forward<V>(AValue)));
    FCapture.Finish(Top().Extras);
    return true;
  }

  // At the value of a key in an object being read: starts keeping it when
  // the key is not one of ours.
  bool StartsUnknown()
  {
    if (FObjects.empty() || FInItems.back() || IsKnownKey(Top().CurrentKey))
      return false;
    FCapture.Begin(Top().CurrentKey.toStdString());
    return true;
  }

  bool Fail()
  {
    FNotAnObject = true;
    return false;
  }

  void FinishItem(TObjectFrame &AFrame)
  {
    TObjectFrame &owner = Top();
    if (owner.PendingError)
      return; // the owner fails anyway, or drops everything inside it
    if (!AFrame.Type) {
      owner.PendingError = T(u"Missing required field: type"_s);
      return;
    }
    const QString &type = *AFrame.Type;
    if (type == u"computerList"_s)
      return;
    const bool isComputer = type == u"computer"_s;
    if (!isComputer && type != u"group"_s) {
      owner.PendingError = Format(u"%s: %s"_s, T(u"Unknown item type"_s), type);
      return;
    }
    FContext.NoteName(AFrame.Name, isComputer ? itComputer : itGroup);
    if (!isComputer && AFrame.PendingError) {
      owner.PendingError = AFrame.PendingError;
      return;
    }
    std::unique_ptr<TComputerListItem> item;
    if (isComputer) {
      auto computer = std::make_unique<TComputerObject>(AFrame.Name, AFrame.Description);
      if (AFrame.Favorite)
        computer->SetFavorite(*AFrame.Favorite);
      item = std::move(computer);
    } else {
      auto group = std::make_unique<TGroupObject>(AFrame.Name, AFrame.Description);
      if (AFrame.Expanded)
        group->SetExpanded(*AFrame.Expanded);
      for (auto &child : AFrame.Children)
        group->AddChild(child.release());
      item = std::move(group);
    }
    if (AFrame.ImageName)
      item->SetImageName(*AFrame.ImageName);
    if (AFrame.Checked)
      item->SetChecked(*AFrame.Checked);
    if (AFrame.Notes)
      item->SetNotes(*AFrame.Notes);
    ApplyCredentials(*item, AFrame);
    KeepExtras(*item, AFrame);
    owner.Children.push_back(std::move(item));
  }

  void FinishRoot(TObjectFrame &AFrame)
  {
    if (AFrame.SchemaVersion && *AFrame.SchemaVersion != QString::fromUtf16(SchemaVersion))
      throw ESerializerSchemaVersionException(*AFrame.SchemaVersion, QString::fromUtf16(SchemaVersion));
    if (AFrame.PendingError)
      throw ESerializerInvalidDataException(*AFrame.PendingError);
    ApplyCredentials(FList, AFrame);
    KeepExtras(FList, AFrame);
    for (auto &child : AFrame.Children)
      FList.AddChild(child.release());
  }

  static void KeepExtras(TComputerListItem &AItem, const TObjectFrame &AFrame)
  {
    if (!AFrame.Extras.empty())
      AItem.EditExtras().JsonMembers =
        QByteArray::fromStdString(AFrame.Extras.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
  }

  void ApplyCredentials(TComputerListItem &AItem, const TObjectFrame &AFrame)
  {
    if (!FContext.SupportsAltCreds() || !AFrame.UserConnectAs)
      return;
    FContext.ApplyCredentials(AItem, TextToUserConnectAs(*AFrame.UserConnectAs), AFrame.UserName, AFrame.UserPassword);
  }

  TLoadContext &FContext;
  TComputerList &FList;
  std::vector<TObjectFrame> FObjects;
  std::vector<bool> FInItems; // per open object: inside its "items" array
  int FIgnore = 0;
  TValueCapture FCapture;
  bool FDone = false;
  bool FNotAnObject = false;
  QString FParseError;
};

#ifdef PIGEONPOST_HAVE_SIMDJSON

// ---- reading with simdjson ----------------------------------------------------
//
// The fast path: the whole document is validated and indexed at once, then
// walked in document order, so that items are made, names noted and errors
// raised in the same order as the reader above would. Whatever it refuses
// (or cannot represent, such as integers beyond 64 bits) goes to the reader
// above, which gives the verdict and the message.

namespace dom = simdjson::dom;

struct TFastFields
{
  bool IsRoot = false;
  int Level = 0;
  std::optional<std::string_view> Type;
  std::optional<std::string_view> SchemaVersion;
  std::string_view Name;
  std::string_view Description;
  std::optional<std::string_view> ImageName;
  std::optional<bool> Checked;
  std::optional<std::string_view> Notes;
  std::optional<bool> Favorite;
  std::optional<bool> Expanded;
  std::optional<std::string_view> UserConnectAs;
  std::string_view UserName;
  std::string_view UserPassword;
  std::vector<std::unique_ptr<TComputerListItem>> Children;
  std::optional<QString> PendingError;
  ordered_json Extras; // null until an unknown key shows up
};

QString FromUtf8(std::string_view AText) { return QString::fromUtf8(AText.data(), qsizetype(AText.size())); }

class TFastJsonReader
{
public:
  TFastJsonReader(TLoadContext &AContext, TComputerList &AList) : FContext(AContext), FList(AList) {}

  // False when the root is not an object.
  bool Run(dom::element ARoot)
  {
    dom::object root;
    if (ARoot.get_object().get(root) != simdjson::SUCCESS)
      return false;
    TFastFields fields;
    fields.IsRoot = true;
    ReadObject(root, fields);
    if (fields.SchemaVersion && FromUtf8(*fields.SchemaVersion) != QString::fromUtf16(SchemaVersion))
      throw ESerializerSchemaVersionException(FromUtf8(*fields.SchemaVersion), QString::fromUtf16(SchemaVersion));
    if (fields.PendingError)
      throw ESerializerInvalidDataException(*fields.PendingError);
    ApplyCredentials(FList, fields);
    KeepExtras(FList, fields);
    for (auto &child : fields.Children)
      FList.AddChild(child.release());
    return true;
  }

private:
  void ReadObject(dom::object AObject, TFastFields &AFields)
  {
    for (const dom::key_value_pair field : AObject) {
      const std::string_view key = field.key;
      const dom::element value = field.value;
      switch (value.type()) {
      case dom::element_type::STRING:
        if (!String(key, value.get_string().value_unsafe(), AFields))
          Unknown(key, value, AFields);
        break;
      case dom::element_type::BOOL:
        if (!Bool(key, value.get_bool().value_unsafe(), AFields))
          Unknown(key, value, AFields);
        break;
      case dom::element_type::ARRAY:
        if (key == "items")
          Items(value.get_array().value_unsafe(), AFields);
        else
          Unknown(key, value, AFields);
        break;
      default:
        Unknown(key, value, AFields);
      }
    }
  }

  // False when the key is not one of ours.
  static bool String(std::string_view AKey, std::string_view AValue, TFastFields &AFields)
  {
    if (AKey == "type")
      AFields.Type = AValue;
    else if (AKey == "name")
      AFields.Name = AValue;
    else if (AKey == "description")
      AFields.Description = AValue;
    else if (AKey == "imageName")
      AFields.ImageName = AValue;
    else if (AKey == "notes")
      AFields.Notes = AValue;
    else if (AKey == "userConnectAs")
      AFields.UserConnectAs = AValue;
    else if (AKey == "userName")
      AFields.UserName = AValue;
    else if (AKey == "userPassword")
      AFields.UserPassword = AValue;
    else if (AKey == "schemaVersion") {
      if (AFields.IsRoot)
        AFields.SchemaVersion = AValue;
    } else
      return IsKnownKey(AKey);
    return true;
  }

  static bool Bool(std::string_view AKey, bool AValue, TFastFields &AFields)
  {
    if (AKey == "checked")
      AFields.Checked = AValue;
    else if (AKey == "favorite")
      AFields.Favorite = AValue;
    else if (AKey == "expanded")
      AFields.Expanded = AValue;
    else
      return IsKnownKey(AKey);
    return true;
  }

  static bool IsKnownKey(std::string_view AKey)
  {
    static constexpr std::string_view known[] = {
      "type",     "schemaVersion", "name",          "description", "imageName",    "checked", "notes",
      "favorite", "expanded",      "userConnectAs", "userName",    "userPassword", "items"};
    return std::find(std::begin(known), std::end(known), AKey) != std::end(known);
  }

  // A value of a key of ours of the wrong kind is not read; any other is kept.
  void Unknown(std::string_view AKey, dom::element AValue, TFastFields &AFields)
  {
    if (IsKnownKey(AKey))
      return;
    if (AFields.Extras.is_null())
      AFields.Extras = ordered_json::object();
    AFields.Extras[std::string(AKey)] = ToJson(AValue, AFields.Level, 0);
  }

  // The nesting bound counts the kept value's containers as groups.
  static ordered_json ToJson(dom::element AValue, int ALevel, int ADepth)
  {
    switch (AValue.type()) {
    case dom::element_type::OBJECT: {
      TLoadContext::CheckNesting(ALevel + ADepth + 1);
      ordered_json result = ordered_json::object();
      const dom::object object = AValue.get_object().value_unsafe();
      for (const dom::key_value_pair field : object)
        result[std::string(field.key)] = ToJson(field.value, ALevel, ADepth + 1);
      return result;
    }
    case dom::element_type::ARRAY: {
      TLoadContext::CheckNesting(ALevel + ADepth + 1);
      ordered_json result = ordered_json::array();
      const dom::array array = AValue.get_array().value_unsafe();
      for (const dom::element element : array)
        result.push_back(ToJson(element, ALevel, ADepth + 1));
      return result;
    }
    case dom::element_type::INT64:
      return AValue.get_int64().value_unsafe();
    case dom::element_type::UINT64:
      return AValue.get_uint64().value_unsafe();
    case dom::element_type::DOUBLE:
      return AValue.get_double().value_unsafe();
    case dom::element_type::STRING:
      return std::string(AValue.get_string().value_unsafe());
    case dom::element_type::BOOL:
      return AValue.get_bool().value_unsafe();
    default:
      return nullptr;
    }
  }

  void Items(dom::array AItems, TFastFields &AOwner)
  {
    // A repeated key replaces what the earlier one held.
    AOwner.Children.clear();
    AOwner.PendingError.reset();
    for (const dom::element element : AItems) {
      dom::object object;
      if (element.get_object().get(object) != simdjson::SUCCESS)
        continue; // only objects are items
      TFastFields fields;
      fields.Level = AOwner.Level + 1;
      TLoadContext::CheckNesting(fields.Level);
      ReadObject(object, fields);
      FinishItem(fields, AOwner);
    }
  }

  void FinishItem(TFastFields &AFields, TFastFields &AOwner)
  {
    if (AOwner.PendingError)
      return; // the owner fails anyway, or drops everything inside it
    if (!AFields.Type) {
      AOwner.PendingError = T(u"Missing required field: type"_s);
      return;
    }
    const std::string_view type = *AFields.Type;
    if (type == "computerList")
      return;
    const bool isComputer = type == "computer";
    if (!isComputer && type != "group") {
      AOwner.PendingError = Format(u"%s: %s"_s, T(u"Unknown item type"_s), FromUtf8(type));
      return;
    }
    const QString name = FromUtf8(AFields.Name);
    FContext.NoteName(name, isComputer ? itComputer : itGroup);
    if (!isComputer && AFields.PendingError) {
      AOwner.PendingError = AFields.PendingError;
      return;
    }
    std::unique_ptr<TComputerListItem> item;
    if (isComputer) {
      auto computer = std::make_unique<TComputerObject>(name, FromUtf8(AFields.Description));
      if (AFields.Favorite)
        computer->SetFavorite(*AFields.Favorite);
      item = std::move(computer);
    } else {
      auto group = std::make_unique<TGroupObject>(name, FromUtf8(AFields.Description));
      if (AFields.Expanded)
        group->SetExpanded(*AFields.Expanded);
      for (auto &child : AFields.Children)
        group->AddChild(child.release());
      item = std::move(group);
    }
    if (AFields.ImageName)
      item->SetImageName(FromUtf8(*AFields.ImageName));
    if (AFields.Checked)
      item->SetChecked(*AFields.Checked);
    if (AFields.Notes)
      item->SetNotes(FromUtf8(*AFields.Notes));
    ApplyCredentials(*item, AFields);
    KeepExtras(*item, AFields);
    AOwner.Children.push_back(std::move(item));
  }

  static void KeepExtras(TComputerListItem &AItem, const TFastFields &AFields)
  {
    if (AFields.Extras.is_object() && !AFields.Extras.empty())
      AItem.EditExtras().JsonMembers =
        QByteArray::fromStdString(AFields.Extras.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
  }

  void ApplyCredentials(TComputerListItem &AItem, const TFastFields &AFields)
  {
    if (!FContext.SupportsAltCreds() || !AFields.UserConnectAs)
      return;
    FContext.ApplyCredentials(AItem, TextToUserConnectAs(FromUtf8(*AFields.UserConnectAs)), FromUtf8(AFields.UserName),
                              FromUtf8(AFields.UserPassword));
  }

  TLoadContext &FContext;
  TComputerList &FList;
};

#endif

// The bytes as UTF-8 without a byte-order mark: a view into AData where they
// are that already (the usual case; no copy), else into AStore.
QByteArrayView DecodeToUtf8(const QByteArray &AData, QByteArray &AStore)
{
  if (AData.startsWith("\xEF\xBB\xBF"))
    return QByteArrayView(AData).sliced(3);
  const bool le = AData.startsWith("\xFF\xFE");
  if (le || AData.startsWith("\xFE\xFF")) {
    QStringDecoder decoder(le ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
    const QString text = decoder.decode(QByteArrayView(AData).sliced(2));
    if (decoder.hasError())
      throw ESerializerInvalidDataException::WithDetails(T(u"Invalid JSON format"_s));
    AStore = text.toUtf8();
    return AStore;
  }
  AStore = AnsiBytesAsUtf8(AData);
  return AStore;
}

void ReadWithSax(QByteArrayView AUtf8, TComputerList &AList, bool ASupportsAltCreds, TComputerListLoadReport &AReport)
{
  TLoadContext context(ASupportsAltCreds);
  TComputerList loaded;
  TJsonReader reader(context, loaded);
  const bool ok = json::sax_parse(AUtf8.data(), AUtf8.data() + AUtf8.size(), &reader, json::input_format_t::json, true);
  if (reader.Failed())
    throw ESerializerInvalidDataException::WithDetails(T(u"Invalid JSON format"_s));
  if (!ok)
    throw ESerializerInvalidDataException::WithDetails(
      Format(u"%s %s"_s, T(u"Invalid JSON format"_s), reader.ParseError()));
  context.Commit(loaded, AList, AReport);
}

} // namespace

QByteArray TJsonComputerListSerializer::Write(const TComputerList &AList, bool ASupportsAltCreds)
{
  return TJsonWriter(ASupportsAltCreds).Run(AList);
}

namespace {

// The bytes are released as soon as the parser holds what it needs: handed
// over with std::move, the file is not in memory while the items are made.
void ReadJson(QByteArray AData, TComputerList &AList, bool ASupportsAltCreds, TComputerListLoadReport &AReport)
{
  QByteArray converted;
  const QByteArrayView utf8 = DecodeToUtf8(AData, converted);
#ifdef PIGEONPOST_HAVE_SIMDJSON
  {
    dom::parser parser;
    // The file is read with room after its end (ReadWholeFile); a buffer
    // without that room is copied by the parser.
    const QByteArray &buffer = converted.isNull() ? AData : converted;
    const bool padded = buffer.capacity() - buffer.size() >= qsizetype(simdjson::SIMDJSON_PADDING);
    dom::element root;
    if (parser.parse(utf8.data(), size_t(utf8.size()), !padded).get(root) == simdjson::SUCCESS) {
      // The parser holds its own copy of every string: the bytes can go.
      AData = QByteArray();
      converted = QByteArray();
      TLoadContext context(ASupportsAltCreds);
      TComputerList loaded;
      if (!TFastJsonReader(context, loaded).Run(root))
        throw ESerializerInvalidDataException::WithDetails(T(u"Invalid JSON format"_s));
      context.Commit(loaded, AList, AReport);
      return;
    }
  }
#endif
  ReadWithSax(utf8, AList, ASupportsAltCreds, AReport);
}

} // namespace

void TJsonComputerListSerializer::Read(const QByteArray &AData, TComputerList &AList, bool ASupportsAltCreds,
                                       TComputerListLoadReport &AReport)
{
  ReadJson(AData, AList, ASupportsAltCreds, AReport);
}

void TJsonComputerListSerializer::DoSave(const TComputerList &AList, const QString &AFileName, bool ASupportsAltCreds)
{
  const QByteArray data = Write(AList, ASupportsAltCreds);
  WriteFileAtomically(AFileName, data);
  LogDebug(GetLogCategory(), u"Computer list saved successfully. Size: %d bytes"_s, data.size());
}

void TJsonComputerListSerializer::DoLoad(TComputerList &AList, const QString &AFileName, bool ASupportsAltCreds)
{
  ReadJson(ReadWholeFile(AFileName, 64), AList, ASupportsAltCreds, FReport);
  LogInfo(GetLogCategory(), T(u"Computer list loaded successfully from: %s"_s), AFileName);
}
