/*
 * Turns the program arguments into a message and a list of send jobs. CheckSwitches vets the
 * switch names. ParseCommandLine reads each switch with FindSwitchValue, refuses control
 * characters in recipient names, reads a file when the -message value names an existing path,
 * expands variables and maps -type and -time. SplitRecipientNames and BuildJobs turn the -to list
 * into one job per computer, expanding names through the lookup. Printable escapes control
 * characters for error texts, and ReadMessageFile refuses anything that is not a plain text file.
 */
#include "delivery/SendMessageCommandLine.h"
#include "platform/FileAccess.h"

#include "common/CommonFormat.h"
#include "common/CommonText.h"
#include "common/CommonTextDecoding.h"
#include "languages/LanguagesTranslation.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// A lone "-" or "/" is an ordinary argument.
bool IsSwitch(const QString &AArg) { return AArg.size() > 1 && (AArg.at(0) == u'-' || AArg.at(0) == u'/'); }

// The switch's whole name: everything after the switch character up to the first colon.
QString SwitchName(const QString &AArg)
{
  const qsizetype colon = AArg.indexOf(u':');
  // "-to:PC1" has its colon at 3, giving mid(1, 2) = "to"; with no colon, mid(1, -1) takes the
  // rest.
  return AArg.mid(1, colon < 0 ? -1 : colon - 1);
}

struct TKnownSwitch
{
  const char16_t *Name;
  bool TakesValue;
};

// Every switch of the program: the command-line send's, the usage request's
// and the data folder's.
constexpr TKnownSwitch KnownSwitches[] = {
  {u"to", true},   {u"message", true},   {u"title", true},
  {u"type", true}, {u"time", true},      {u"?", false},
  {u"h", false},   {u"portable", false}, {u"systemwideconfig", false},
};

// What separates names in a list without commas, besides the space.
bool IsBlank(QChar AChar)
{
  return AChar == u' ' || AChar == u'\t' || AChar == u'\n' || AChar == u'\r' || AChar == u'\v' || AChar == u'\f';
}

bool IsControlChar(QChar AChar)
{
  const char16_t c = AChar.unicode();
  // The C0 controls, DEL and the C1 range 0x80..0x9F.
  return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// A name as it can be shown on a terminal: control characters as "\xNN".
QString Printable(const QString &AText)
{
  QString out;
  for (const QChar c : AText)
    out += IsControlChar(c) ? Format(u"\\x%.2X"_s, int(c.unicode())) : QString(c);
  return out;
}
} // namespace

bool FindSwitchValue(const QStringList &AArgs, const QString &ASwitch, QString &AValue, int AFlags)
{
  AValue.clear();
  for (qsizetype i = 0; i < AArgs.size(); ++i) {
    const QString &arg = AArgs.at(i);
    if (!IsSwitch(arg) || !SameText(SwitchName(arg), ASwitch))
      continue;
    // SwitchName matched up to the colon, so any extra length means a colon: "-to:PC1" (7 > 3) and
    // "-to:" (4 > 3) are attached, "-to" is bare.
    const bool attached = arg.size() > ASwitch.size() + 1; // a colon follows the name
    // A bare switch with svSeparate returns true even when no value follows, leaving AValue empty.
    if ((AFlags & svSeparate) && !attached) {
      if (i + 1 < AArgs.size() && !IsSwitch(AArgs.at(i + 1)))
        AValue = AArgs.at(i + 1);
      return true;
    }
    // With svSeparate alone, an attached form is skipped and the search goes on to later
    // arguments.
    if (AFlags & svAttached) {
      // Skips the switch character, the name and the colon.
      AValue = arg.mid(ASwitch.size() + 2);
      return true;
    }
  }
  return false;
}

bool IsUsageRequested(const QStringList &AArgs)
{
  for (const QString &arg : AArgs)
    if (arg.size() == 2 && IsSwitch(arg) && (arg.at(1) == u'?' || AsciiLowerChar(arg.at(1)) == u'h'))
      return true;
  return false;
}

bool CheckSwitches(const QStringList &AArgs, QString &AError)
{
  QStringList seen;
  for (const QString &arg : AArgs) {
    if (!IsSwitch(arg))
      continue;
    const QString name = SwitchName(arg);
    const auto known =
      std::find_if(std::begin(KnownSwitches), std::end(KnownSwitches),
                   [&](const TKnownSwitch &ASwitch) { return SameText(name, QString::fromUtf16(ASwitch.Name)); });
    if (known == std::end(KnownSwitches)) {
      AError = Format(T(u"Unknown switch: %s"_s), Printable(arg));
      return false;
    }
    // Anything past the switch character and name means a colon part, e.g. "-portable:x".
    if (!known->TakesValue && arg.size() > name.size() + 1) {
      AError = Format(T(u"The switch %s takes no value: %s"_s), arg.left(name.size() + 1), Printable(arg));
      return false;
    }
    // Lower-cased so "-TO:" and "-to:" count as the same switch.
    const QString key = AsciiLower(name);
    if (seen.contains(key)) {
      AError = Format(T(u"The switch %s is given more than once"_s), arg.left(name.size() + 1));
      return false;
    }
    seen << key;
  }
  return true;
}

bool ReadMessageFile(const QString &APath, QString &AText, QString &AError)
{
  // Only a regular file, without waiting on a FIFO and without reading a
  // device (on Windows "nul.txt" names one) or anything past the limit.
  std::string data;
  std::u16string error;
  // Each result but Ok ends with its own reason; Failed passes on the platform's text.
  switch (platform::ReadRegularFile(APath.toStdU16String(), MaxMessageFileBytes, data, error)) {
  case platform::TFileReadResult::Ok:
    break;
  case platform::TFileReadResult::NotFound:
    AError = T(u"The file does not exist"_s);
    return false;
  case platform::TFileReadResult::NotRegular:
    AError = T(u"It is not a regular file"_s);
    return false;
  case platform::TFileReadResult::TooLarge:
    AError = Format(T(u"The file is larger than %d bytes"_s), MaxMessageFileBytes);
    return false;
  case platform::TFileReadResult::Failed:
    AError = QString::fromStdU16String(error);
    return false;
  }
  // A regular file holds what its size says; files of /proc and /sys do not.
  if (qint64(data.size()) != QFileInfo(APath).size()) {
    AError = T(u"It is not a regular file"_s);
    return false;
  }
  const QByteArray bytes(data.data(), qsizetype(data.size()));
  bool malformed = false;
  QString text = DecodeTextBytes(bytes, &malformed);
  if (malformed) {
    AError = T(u"The file is not valid text"_s);
    return false;
  }
  if (text.contains(QChar(0))) {
    AError = T(u"The file holds NUL characters; it is not a text file"_s);
    return false;
  }
  // Line by line: CR LF, LF or CR end a line; no break after the last line.
  text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
  if (text.endsWith(u'\n'))
    text.chop(1);
  AText = text.replace(u'\n', u"\r\n"_s);
  return true;
}

bool ParseCommandLine(const QStringList &AArgs, TCommandLineMessage &AMessage, const TExpandVariables &AExpand,
                      QString *AError, TCommandLineMessage *ATyped)
{
  // Both outputs are reset so no earlier values survive a failure.
  AMessage = {};
  TCommandLineMessage typed;
  if (!ATyped)
    ATyped = &typed;
  *ATyped = {};
  auto fail = [AError](const QString &AText) {
    if (AError)
      *AError = AText;
    return false;
  };
  auto expand = [&](const QString &AText) -> QString { return AExpand ? AExpand(AText) : AText; };
  // Only the attached form is read: "-to PC1" yields an empty To, which the second "No recipient"
  // message below explains.
  if (!FindSwitchValue(AArgs, u"to"_s, AMessage.To))
    return fail(T(u"No recipient: give the names with -to:, for example -to:PC1,PC2"_s));
  // Checked before trimming, which would drop them at a name's ends; line
  // breaks and tabs only separate names.
  const QString &to = AMessage.To;
  // Finds the name around the first control character that is not a blank, using the same
  // separator rule as SplitRecipientNames. It trims blanks from both ends but never past that
  // character. For "PC1,P\x01C2" the separator is ',', from is 4 and end is 8, so "P\x01C2" is
  // reported.
  for (qsizetype i = 0; i < to.size(); ++i) {
    if (!IsControlChar(to.at(i)) || IsBlank(to.at(i)))
      continue;
    const QChar separator = to.contains(u',') ? u',' : u' ';
    auto isSeparator = [&](QChar c) { return c == separator || (separator == u' ' && IsBlank(c)); };
    qsizetype from = i, end = i + 1;
    while (from > 0 && !isSeparator(to.at(from - 1)))
      --from;
    while (end < to.size() && !isSeparator(to.at(end)))
      ++end;
    while (from < i && IsBlank(to.at(from)))
      ++from;
    while (end > i + 1 && IsBlank(to.at(end - 1)))
      --end;
    return fail(
      Format(T(u"A recipient name holds a control character: \"%s\""_s), Printable(to.mid(from, end - from))));
  }
  const QStringList names = SplitRecipientNames(AMessage.To);
  if (names.isEmpty())
    return fail(T(u"No recipient: attach the names to the switch, for example -to:PC1 (not -to PC1)"_s));
  // A line break inside a name of a list with commas.
  for (const QString &name : names)
    if (std::any_of(name.cbegin(), name.cend(), IsControlChar))
      return fail(Format(T(u"A recipient name holds a control character: \"%s\""_s), Printable(name)));
  QString value;
  if (FindSwitchValue(AArgs, u"title"_s, value)) {
    ATyped->Title = value;
    AMessage.Title = expand(value);
  }
  if (FindSwitchValue(AArgs, u"message"_s, value)) {
    // A value naming an existing path is read as a file; any other value is the text itself.
    // ATyped receives the file's text.
    if (!value.isEmpty() && QFileInfo::exists(value)) {
      QString text, error;
      if (!ReadMessageFile(value, text, error))
        return fail(Format(T(u"Couldn't read the message file %s: %s"_s), value, error));
      value = text;
    }
    ATyped->Message = value;
    AMessage.Message = expand(value);
  } else {
    return fail(T(u"No message: give it with -message:<text> or -message:<file>"_s));
  }
  // Checked after expansion, so a message whose variables expand to nothing is refused.
  if (AMessage.Message.isEmpty())
    return fail(T(u"The message is empty"_s));
  // Any other value leaves Style at 0, and so shows no icon.
  if (FindSwitchValue(AArgs, u"type"_s, value)) {
    if (SameText(value, u"Info"_s))
      AMessage.Style = 0x40;
    else if (SameText(value, u"Warning"_s))
      AMessage.Style = 0x30;
    else if (SameText(value, u"Error"_s))
      AMessage.Style = 0x10;
  }
  if (FindSwitchValue(AArgs, u"time"_s, value)) {
    bool ok = false;
    // "-5" becomes 0 and "999999" becomes MaxAutoCloseSeconds. A run of digits too long for
    // toLongLong also gets the maximum; any other text leaves Time at 0.
    const qlonglong seconds = value.toLongLong(&ok);
    if (ok)
      AMessage.Time = std::uint32_t(std::clamp<qlonglong>(seconds, 0, MaxAutoCloseSeconds));
    else if (!value.isEmpty() && std::all_of(value.cbegin(), value.cend(), [](QChar c) { return c.isDigit(); }))
      AMessage.Time = MaxAutoCloseSeconds; // too large for 64 bits
  }
  return true;
}

QStringList SplitRecipientNames(const QString &ATo)
{
  // Chosen over the whole string, quoted parts included.
  const QChar separator = ATo.contains(u',') ? u',' : u' ';
  QStringList names;
  QString current;
  bool quoted = false;
  for (qsizetype i = 0; i < ATo.size(); ++i) {
    const QChar c = ATo.at(i);
    if (c == u'"') {
      // Inside quotes a doubled quote is a literal one: "a""b" gives a"b.
      if (quoted && i + 1 < ATo.size() && ATo.at(i + 1) == u'"') {
        current += u'"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == separator && !quoted) {
      names << Trim(current);
      current.clear();
    } else if (separator == u' ' && !quoted && IsBlank(c)) {
      // Other control characters stay in the name, which is then refused.
      names << Trim(current);
      current.clear();
    } else {
      current += c;
    }
  }
  names << Trim(current);
  // Empty names are dropped: "PC1,,PC2," gives PC1 and PC2.
  names.removeAll(QString());
  return names;
}

std::vector<TSendMessageJob> BuildJobs(const TCommandLineMessage &AMessage, const TRecipientLookup &ALookup)
{
  std::vector<TSendMessageJob> jobs;
  for (const QString &name : SplitRecipientNames(AMessage.To)) {
    // Without a lookup, or when it finds nothing, the name itself is the computer. An empty list,
    // from an empty group, adds no job. Every job goes to all sessions.
    const std::optional<QStringList> computers = ALookup ? ALookup(name) : std::nullopt;
    for (const QString &computer : computers.value_or(QStringList{name}))
      jobs.push_back({computer, AMessage.Title, AMessage.Message, AMessage.Style, AMessage.Time, ssAllSessions});
  }
  return jobs;
}

QString CommandLineUsageText(const QString &AExecutableName)
{
  const QStringList lines = {
    T(u"Pigeonpost - send a message from the command line."_s),
    Format(T(u"Usage: %s -to:<names> -message:<text> [-title:<text>] [-type:<type>] [-time:<seconds>]"_s),
           AExecutableName),
    QString(),
    T(u"-to:       Recipient computer or group names, separated by commas (required)."_s),
    T(u"-message:  The message text, or a path to a text file (required)."_s),
    T(u"-title:    The message title (optional)."_s),
    T(u"-type:     Info, Warning or Error; if omitted, no icon is shown (optional)."_s),
    T(u"-time:     Auto-close timeout in seconds; 0 or omitted keeps the message open (optional)."_s),
    QString(),
    T(u"Attach each value to its switch, for example -to:PC1 (not -to PC1)."_s),
    T(u"The title and message support the same variables as the main window."_s),
    QString(),
    u"Example: "_s + AExecutableName +
      u" -to:PC1,PC2 -title:Reboot -message:\"Save your work\" -type:Warning -time:30"_s,
  };
  // Joined with CR LF, like message text.
  return lines.join(u"\r\n"_s);
}
