#include "tools/CommandListArguments.h"

#include "common/CommonFormat.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

const QString LogCategory = u"CommandList"_s;

// The placeholder names and their values; only non-empty values count.
QHash<QString, QString> ContextValues(const TCommandContext &AContext)
{
  QHash<QString, QString> Values;
  const auto Add = [&](const QString &AName, const QString &AValue) {
    if (!AValue.isEmpty())
      Values.insert(AName, AValue);
  };
  Add(u"computer_name"_s, AContext.ComputerName);
  Add(u"computer_ip"_s, AContext.ComputerIP);
  Add(u"user_name"_s, AContext.UserName);
  Add(u"user_password"_s, AContext.UserPassword);
  Add(u"path"_s, AContext.Path);
  if (AContext.SessionID != 0)
    Add(u"session_id"_s, QString::number(AContext.SessionID));
  return Values;
}

const QRegularExpression &PlaceholderPattern()
{
  static const QRegularExpression Pattern(u"%([a-zA-Z_]+)%"_s);
  return Pattern;
}

// Fills one argument; the password goes in as APasswordShownAs when that is
// not null (the display form). AUsed collects the names that were filled.
QString FillArgument(const QString &AArgument, const QHash<QString, QString> &AValues, const QString &APasswordShownAs,
                     QStringList *AUsed)
{
  QString Result;
  qsizetype Last = 0;
  for (auto It = PlaceholderPattern().globalMatch(AArgument); It.hasNext();) {
    const auto Match = It.next();
    Result += AArgument.mid(Last, Match.capturedStart() - Last);
    Last = Match.capturedEnd();
    const QString Name = AsciiLower(Match.captured(1));
    const auto Found = AValues.constFind(Name);
    if (Found == AValues.constEnd()) {
      Result += Match.captured(0);
      continue;
    }
    if (AUsed && !AUsed->contains(Name))
      AUsed->append(Name);
    Result += (Name == u"user_password"_s && !APasswordShownAs.isNull()) ? APasswordShownAs : *Found;
  }
  Result += AArgument.mid(Last);
  return Result;
}

bool HasControlCharacter(const QString &AValue)
{
  return std::any_of(AValue.begin(), AValue.end(), [](QChar C) { return C.unicode() < 0x20 || C.unicode() == 0x7F; });
}

bool SplitPosix(const QString &AText, QStringList &AArguments, QString &AError)
{
  QString Current;
  bool InArgument = false;
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const QChar C = AText[i];
    if (C == u'\'') {
      const qsizetype End = AText.indexOf(u'\'', i + 1);
      if (End < 0) {
        AError = T(u"The command line has an unclosed quote"_s);
        return false;
      }
      Current += AText.mid(i + 1, End - i - 1);
      InArgument = true;
      i = End;
    } else if (C == u'"') {
      InArgument = true;
      bool Closed = false;
      for (++i; i < AText.size(); ++i) {
        const QChar D = AText[i];
        if (D == u'"') {
          Closed = true;
          break;
        }
        if (D == u'\\' && i + 1 < AText.size() && QStringView(u"\"\\$`").contains(AText[i + 1]))
          Current += AText[++i];
        else
          Current += D;
      }
      if (!Closed) {
        AError = T(u"The command line has an unclosed quote"_s);
        return false;
      }
    } else if (C == u'\\') {
      if (i + 1 < AText.size())
        Current += AText[++i];
      InArgument = true;
    } else if (C == u' ' || C == u'\t' || C == u'\n' || C == u'\r') {
      if (InArgument)
        AArguments << Current;
      Current.clear();
      InArgument = false;
    } else {
      Current += C;
      InArgument = true;
    }
  }
  if (InArgument)
    AArguments << Current;
  return true;
}

// CommandLineToArgvW for the arguments after the program: 2n backslashes
// before a quote give n and the quote toggles quoting; 2n+1 give n and a
// literal quote; "" inside quotes is a literal quote; other backslashes are
// literal.
void SplitWindows(const QString &AText, QStringList &AArguments)
{
  QString Current;
  bool InArgument = false;
  bool Quoted = false;
  for (qsizetype i = 0; i < AText.size();) {
    const QChar C = AText[i];
    if (!Quoted && (C == u' ' || C == u'\t' || C == u'\n' || C == u'\r')) {
      if (InArgument)
        AArguments << Current;
      Current.clear();
      InArgument = false;
      ++i;
      continue;
    }
    InArgument = true;
    if (C == u'\\') {
      qsizetype Count = 0;
      while (i < AText.size() && AText[i] == u'\\') {
        ++Count;
        ++i;
      }
      if (i < AText.size() && AText[i] == u'"') {
        Current += QString(Count / 2, u'\\');
        if (Count % 2 == 1) {
          Current += u'"';
          ++i;
        }
      } else
        Current += QString(Count, u'\\');
      continue;
    }
    if (C == u'"') {
      if (Quoted && i + 1 < AText.size() && AText[i + 1] == u'"') {
        Current += u'"';
        i += 2;
        continue;
      }
      Quoted = !Quoted;
      ++i;
      continue;
    }
    Current += C;
    ++i;
  }
  if (InArgument)
    AArguments << Current;
}

} // namespace

QString TParameterSubstitutor::Substitute(const QString &ATemplate, const TCommandContext &AContext,
                                          TSubstituteOptions AOptions)
{
  if (ATemplate.isEmpty())
    return QString();
  const QHash<QString, QString> Values = ContextValues(AContext);
  QString Result;
  qsizetype Last = 0;
  for (auto It = PlaceholderPattern().globalMatch(ATemplate); It.hasNext();) {
    const auto Match = It.next();
    Result += ATemplate.mid(Last, Match.capturedStart() - Last);
    Last = Match.capturedEnd();
    const QString Name = AsciiLower(Match.captured(1));
    const auto Found = Values.constFind(Name);
    if (Found != Values.constEnd()) {
      Result += *Found;
      LogDebug(LogCategory, u"Substituted %s -> %s"_s, Match.captured(0),
               Name == u"user_password"_s ? u"****"_s : *Found);
    } else if (AOptions & soRaiseOnUnknown) {
      throw EParameterSubstitutionException(Format(T(u"Unknown placeholder: %s"_s), Match.captured(0)),
                                            Match.captured(0), ATemplate);
    } else {
      Result += Match.captured(0);
      LogDebug(LogCategory, u"Unknown placeholder left as-is: %s"_s, Match.captured(0));
    }
  }
  Result += ATemplate.mid(Last);
  return Result;
}

bool TParameterSubstitutor::ValidateTemplate(const QString &ATemplate, QStringList &AUnknownPlaceholders)
{
  AUnknownPlaceholders.clear();
  const QStringList Known = SupportedPlaceholderNames();
  for (auto It = PlaceholderPattern().globalMatch(ATemplate); It.hasNext();) {
    const QString Name = AsciiLower(It.next().captured(1));
    if (!Known.contains(Name) && !AUnknownPlaceholders.contains(Name))
      AUnknownPlaceholders << Name;
  }
  return AUnknownPlaceholders.isEmpty();
}

bool SplitCommandLine(const QString &AText, platform::TCommandLineSyntax ASyntax, QStringList &AArguments,
                      QString &AError)
{
  AArguments.clear();
  AError.clear();
  if (ASyntax == platform::TCommandLineSyntax::Windows) {
    SplitWindows(AText, AArguments);
    return true;
  }
  return SplitPosix(AText, AArguments, AError);
}

bool ValidatePlaceholderValue(const QString &APlaceholder, const QString &AValue, QString &AError)
{
  const auto Refuse = [&](const QString &AWhy) {
    AError = Format(T(u"The value of %s can't be used in a command line: %s"_s), u'%' + APlaceholder + u'%', AWhy);
    return false;
  };
  if (HasControlCharacter(AValue))
    return Refuse(T(u"it holds control characters"_s));
  if (APlaceholder == u"computer_name"_s || APlaceholder == u"computer_ip"_s) {
    // Host names and addresses: letters, digits, "-", ".", "_" and the
    // colons of an IPv6 address; never a leading "-" (it would be an option).
    const bool Allowed = std::all_of(AValue.begin(), AValue.end(), [](QChar C) {
      return C.isLetterOrNumber() || C == u'-' || C == u'.' || C == u'_' || C == u':';
    });
    if (!Allowed || AValue.size() > 255)
      return Refuse(T(u"only the characters of a host name are allowed"_s));
    if (AValue.startsWith(u'-'))
      return Refuse(T(u"it must not begin with \"-\""_s));
  } else if (APlaceholder == u"user_name"_s) {
    if (std::any_of(AValue.begin(), AValue.end(), [](QChar C) { return QStringView(u"\"'`$&|;<>^%!").contains(C); }))
      return Refuse(T(u"quotes and shell characters are not allowed"_s));
  } else if (APlaceholder == u"path"_s) {
    if (std::any_of(AValue.begin(), AValue.end(), [](QChar C) { return QStringView(u"\"'`").contains(C); }))
      return Refuse(T(u"quotes are not allowed"_s));
  } else if (APlaceholder == u"session_id"_s) {
    bool Ok = false;
    AValue.toInt(&Ok);
    if (!Ok)
      return Refuse(T(u"it is not a number"_s));
  }
  AError.clear();
  return true;
}

QString TPreparedCommand::DisplayCommandLine() const
{
  QStringList Parts{Program};
  for (const QString &Argument : DisplayArguments)
    Parts << (Argument.isEmpty() || Argument.contains(u' ') || Argument.contains(u'"')
                ? u'"' + QString(Argument).replace(u'"', u"\\\""_s) + u'"'
                : Argument);
  return Parts.join(u' ');
}

bool TemplateUsesPlaceholder(const TCommand &ACommand, const QString &APlaceholder)
{
  const QString Text = u'%' + APlaceholder + u'%';
  return PosText(Text, ACommand.FileName()) >= 0 || PosText(Text, ACommand.Parameters()) >= 0 ||
         PosText(Text, ACommand.Directory()) >= 0;
}

namespace {

// cmd.exe itself, or a batch file, which Windows hands to cmd.exe.
bool IsCommandInterpreter(const QString &AProgram)
{
  const QString Name = AProgram.section(u'\\', -1).section(u'/', -1).toLower();
  return Name == u"cmd"_s || Name == u"cmd.exe"_s || Name.endsWith(u".bat"_s) || Name.endsWith(u".cmd"_s);
}

} // namespace

bool PrepareCommand(const TCommand &ACommand, const TCommandContext &AContext, platform::TCommandLineSyntax ASyntax,
                    TPreparedCommand &AResult, QString &AError)
{
  AResult = {};
  QStringList Templates;
  if (!SplitCommandLine(ACommand.Parameters(), ASyntax, Templates, AError))
    return false;
  const QHash<QString, QString> Values = ContextValues(AContext);
  const QString ProgramTemplate = Trim(ACommand.FileName());
  const QString DirectoryTemplate = Trim(ACommand.Directory());

  // Every value that will be used is checked first.
  QStringList Used;
  FillArgument(ProgramTemplate, Values, QString(), &Used);
  FillArgument(DirectoryTemplate, Values, QString(), &Used);
  for (const QString &Template : Templates)
    FillArgument(Template, Values, QString(), &Used);
  for (const QString &Name : Used)
    if (!ValidatePlaceholderValue(Name, Values.value(Name), AError))
      return false;
  // The Windows command interpreter reads its whole command line once more,
  // quotes or not: a value holding one of its operators or variable marks
  // would run as a command of its own there.
  const QString Program = FillArgument(ProgramTemplate, Values, QString(), nullptr);
  if (ASyntax == platform::TCommandLineSyntax::Windows && IsCommandInterpreter(Program))
    for (const QString &Name : Used) {
      const QString Value = Values.value(Name);
      if (std::any_of(Value.begin(), Value.end(), [](QChar C) { return QStringView(u"\"&|<>^%!").contains(C); })) {
        AError = Format(T(u"The value of %s can't be used in a command line: %s"_s), u'%' + Name + u'%',
                        T(u"the command interpreter would read its special characters as commands"_s));
        return false;
      }
    }

  AResult.Program = FillArgument(ProgramTemplate, Values, QString(), nullptr);
  AResult.Directory = FillArgument(DirectoryTemplate, Values, QString(), nullptr);
  for (const QString &Template : Templates) {
    const QString Argument = FillArgument(Template, Values, QString(), nullptr);
    // A value never turns an argument into an option of the program.
    if (Argument.startsWith(u'-') && !Template.startsWith(u'-')) {
      AError = Format(T(u"A value would start the argument \"%s\" with \"-\"; the tool is not run"_s),
                      FillArgument(Template, Values, u"****"_s, nullptr));
      return false;
    }
    AResult.Arguments << Argument;
    AResult.DisplayArguments << FillArgument(Template, Values, u"****"_s, nullptr);
  }
  return true;
}
