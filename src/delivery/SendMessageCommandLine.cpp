#include "delivery/SendMessageCommandLine.h"

#include "common/CommonFormat.h"
#include "common/CommonText.h"
#include "languages/LanguagesTranslation.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
bool IsSwitch(const QString &AArg)
{
  return AArg.size() > 1 && (AArg.at(0) == u'-' || AArg.at(0) == u'/');
}
} // namespace

bool FindSwitchValue(const QStringList &AArgs, const QString &ASwitch, QString &AValue, int AFlags)
{
  AValue.clear();
  for (qsizetype i = 0; i < AArgs.size(); ++i) {
    const QString &arg = AArgs.at(i);
    if (!IsSwitch(arg))
      continue;
    const QString body = arg.mid(1);
    if (!StartsText(ASwitch, body))
      continue;
    if ((AFlags & svSeparate) && body.size() == ASwitch.size()) {
      if (i + 1 < AArgs.size() && !IsSwitch(AArgs.at(i + 1)))
        AValue = AArgs.at(i + 1);
      return true;
    }
    if (AFlags & svAttached) {
      QString rest = body.mid(ASwitch.size());
      if (rest.startsWith(u':'))
        rest.remove(0, 1);
      AValue = rest;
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

bool ReadMessageFile(const QString &APath, QString &AText, QString &AError)
{
  QFile file(APath);
  if (!file.open(QIODevice::ReadOnly)) {
    AError = file.errorString();
    return false;
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    AError = file.errorString();
    return false;
  }
  QStringConverter::Encoding encoding = QStringConverter::Utf8;
  if (auto byBom = QStringConverter::encodingForData(bytes))
    encoding = *byBom;
  QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) {
    AError = T(u"The file is not valid text"_s);
    return false;
  }
  if (text.startsWith(QChar(0xFEFF)))
    text.remove(0, 1);
  // Line by line: CR LF, LF or CR end a line; no break after the last line.
  text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
  if (text.endsWith(u'\n'))
    text.chop(1);
  AText = text.replace(u'\n', u"\r\n"_s);
  return true;
}

bool ParseCommandLine(const QStringList &AArgs, TCommandLineMessage &AMessage, const TExpandVariables &AExpand,
                      QString *AError)
{
  AMessage = {};
  auto expand = [&](const QString &AText) -> QString { return AExpand ? AExpand(AText) : AText; };
  if (!FindSwitchValue(AArgs, u"to"_s, AMessage.To))
    return false;
  QString value;
  if (FindSwitchValue(AArgs, u"title"_s, value))
    AMessage.Title = expand(value);
  if (FindSwitchValue(AArgs, u"message"_s, value)) {
    if (!value.isEmpty() && QFileInfo(value).isFile()) {
      QString text, error;
      if (!ReadMessageFile(value, text, error)) {
        if (AError)
          *AError = Format(T(u"Couldn't read the message file %s: %s"_s), value, error);
        return false;
      }
      value = text;
    }
    AMessage.Message = expand(value);
  }
  if (AMessage.Message.isEmpty())
    return false;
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
  const QChar separator = ATo.contains(u',') ? u',' : u' ';
  QStringList names;
  QString current;
  bool quoted = false;
  for (qsizetype i = 0; i < ATo.size(); ++i) {
    const QChar c = ATo.at(i);
    if (c == u'"') {
      if (quoted && i + 1 < ATo.size() && ATo.at(i + 1) == u'"') {
        current += u'"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == separator && !quoted) {
      names << Trim(current);
      current.clear();
    } else if (separator == u' ' && !quoted && c.unicode() <= 0x20) {
      names << Trim(current);
      current.clear();
    } else {
      current += c;
    }
  }
  names << Trim(current);
  names.removeAll(QString());
  return names;
}

std::vector<TSendMessageJob> BuildJobs(const TCommandLineMessage &AMessage, const TRecipientLookup &ALookup)
{
  std::vector<TSendMessageJob> jobs;
  for (const QString &name : SplitRecipientNames(AMessage.To)) {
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
  return lines.join(u"\r\n"_s);
}
