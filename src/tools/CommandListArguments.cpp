/*
 * Turns a command's program, parameters and directory templates, which hold %name% placeholders,
 * into a program, an argument list and a directory ready to start, plus display copies with the
 * password masked. The parameters are split into argument templates by POSIX or Windows rules
 * before any value is filled in, so a value never moves an argument boundary. PrepareCommand
 * checks every value it will use, marks through MarkReparsed the arguments the started program
 * reads once more (shells, env, ssh, terminals, launchers, PowerShell, cmd), holds those to
 * stricter character rules, and only then fills. The %user_password:...% forms are taken out of
 * the arguments and delivered as standard input or an environment variable. Substitute and
 * ValidateTemplate offer plain string filling and placeholder checking.
 */
#include "tools/CommandListArguments.h"

#include "common/CommonFormat.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// Category for Substitute's debug log lines.
const QString LogCategory = u"CommandList"_s;

// The placeholder names and their values; only non-empty values count.
QHash<QString, QString> ContextValues(const TCommandContext &AContext)
{
  QHash<QString, QString> Values;
  // Empty values are skipped, so a placeholder whose value is empty counts as unknown:
  // FillArgument and Substitute leave its text as it stands, and Substitute throws for it under
  // soRaiseOnUnknown.
  const auto Add = [&](const QString &AName, const QString &AValue) {
    if (!AValue.isEmpty())
      Values.insert(AName, AValue);
  };
  Add(u"computer_name"_s, AContext.ComputerName);
  Add(u"computer_ip"_s, AContext.ComputerIP);
  Add(u"user_name"_s, AContext.UserName);
  Add(u"user_password"_s, AContext.UserPassword);
  Add(u"path"_s, AContext.Path);
  // A SessionID of zero means none; 42 becomes "42".
  if (AContext.SessionID != 0)
    Add(u"session_id"_s, QString::number(AContext.SessionID));
  return Values;
}

// Built once on first use. Only ASCII letters and "_" may stand between the percent signs, so
// "%1%" and the "%user_password:...%" forms, which hold a colon, never match here.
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
    // Copies the text between matches; for "a%PATH%b" with path "/x" the name is lowered to "path"
    // and the result is "a/xb".
    Result += AArgument.mid(Last, Match.capturedStart() - Last);
    Last = Match.capturedEnd();
    const QString Name = AsciiLower(Match.captured(1));
    const auto Found = AValues.constFind(Name);
    if (Found == AValues.constEnd()) {
      // An unknown name keeps its whole match, percent signs included.
      Result += Match.captured(0);
      continue;
    }
    // AUsed keeps first-seen order without duplicates.
    if (AUsed && !AUsed->contains(Name))
      AUsed->append(Name);
    // A null APasswordShownAs (QString()) gives the real password; "****" gives the display form.
    // Every other value goes in unchanged.
    Result += (Name == u"user_password"_s && !APasswordShownAs.isNull()) ? APasswordShownAs : *Found;
  }
  Result += AArgument.mid(Last);
  return Result;
}

bool HasControlCharacter(const QString &AValue)
{
  // Below 0x20 covers tab, newline and carriage return as well; 0x7F is DEL.
  return std::any_of(AValue.begin(), AValue.end(), [](QChar C) { return C.unicode() < 0x20 || C.unicode() == 0x7F; });
}

// Splits like a POSIX shell, without expansion. Fails only on an unclosed quote. For a"b c"'d' the
// result is one argument "ab cd"; '' alone gives an empty argument because InArgument is set.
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
      // Single quotes keep everything up to the next single quote literally.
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
        // Inside double quotes a backslash escapes only ", \, $ and `; before any other character
        // both are kept.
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
      // A trailing backslash is dropped but still opens an argument, so a lone "\" yields one
      // empty argument.
      if (i + 1 < AText.size())
        Current += AText[++i];
      InArgument = true;
    } else if (C == u' ' || C == u'\t' || C == u'\n' || C == u'\r') {
      // Runs of blanks produce no empty arguments.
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
  // Never fails: an unclosed quote simply runs to the end of the text.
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
    // Set even for a quote, so "" alone yields one empty argument.
    InArgument = true;
    if (C == u'\\') {
      qsizetype Count = 0;
      while (i < AText.size() && AText[i] == u'\\') {
        ++Count;
        ++i;
      }
      // Example: three backslashes then a quote add one backslash and a literal quote; two add one
      // backslash and the quote then toggles quoting.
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
      // Inside quotes, "" is one literal quote and quoting goes on.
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

// Scans like FillArgument, but the result always holds the real password; only the log masks it.
// An empty template gives a null string.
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
      // Thrown only when the caller sets soRaiseOnUnknown; the exception carries the placeholder
      // and the whole template.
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
  // Checks against SupportedPlaceholderNames, not the context's values, so a known name whose
  // value is empty still passes. Names are lowered and each is listed once.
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
  // Both outputs are cleared first; Windows splitting can't fail.
  AArguments.clear();
  AError.clear();
  if (ASyntax == platform::TCommandLineSyntax::Windows) {
    SplitWindows(AText, AArguments);
    return true;
  }
  return SplitPosix(AText, AArguments, AError);
}

// Control characters are refused for every name; the rules after that apply per name, and any
// other name, user_password included, gets only the control check. On success AError is cleared.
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
    // More than 255 characters is refused as well.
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
    // "12" passes, "12a" or "" fails.
    AValue.toInt(&Ok);
    if (!Ok)
      return Refuse(T(u"it is not a number"_s));
  }
  AError.clear();
  return true;
}

// For display only: the program is never quoted; an argument is quoted when empty or holding a
// space or a quote, with inner quotes escaped, so a"b shows as "a\"b". Tabs do not trigger
// quoting.
QString TPreparedCommand::DisplayCommandLine() const
{
  QStringList Parts{DisplayProgram};
  for (const QString &Argument : DisplayArguments)
    Parts << (Argument.isEmpty() || Argument.contains(u' ') || Argument.contains(u'"')
                ? u'"' + QString(Argument).replace(u'"', u"\\\""_s) + u'"'
                : Argument);
  return Parts.join(u' ');
}

bool PasswordInArguments(const QString &AFileName, const QString &AParameters, const QString &ADirectory)
{
  // Only the plain form is sought, not the %user_password:...% forms; a non-negative position
  // counts as found.
  const QString Text = u"%user_password%"_s;
  return PosText(Text, AFileName) >= 0 || PosText(Text, AParameters) >= 0 || PosText(Text, ADirectory) >= 0;
}

bool TemplateUsesPlaceholder(const TCommand &ACommand, const QString &APlaceholder)
{
  // Same search for any placeholder, wrapped in percent signs.
  const QString Text = u'%' + APlaceholder + u'%';
  return PosText(Text, ACommand.FileName()) >= 0 || PosText(Text, ACommand.Parameters()) >= 0 ||
         PosText(Text, ACommand.Directory()) >= 0;
}

namespace {

// How a started program reads an argument once more, beyond the argument
// list it was given.
enum class TReparse
{
  // MarkFrom fills only None entries, so a kind set earlier is kept.
  None,
  Posix, // a POSIX shell's command line (also a terminal's re-split command)
  PowerShell, // a PowerShell command
  Cmd // the Windows command interpreter's line
};

QString ProgramBaseName(const QString &AProgram)
{
  // Strips the directory at either separator, lowers, then drops ".exe": "C:\Tools\PwSh.EXE" gives
  // "pwsh".
  QString Name = AsciiLower(AProgram.section(u'\\', -1).section(u'/', -1));
  if (Name.endsWith(u".exe"_s))
    Name.chop(4);
  return Name;
}

bool IsPosixShell(const QString &AName)
{
  static const QStringList Names{u"sh"_s,   u"bash"_s,  u"dash"_s,  u"zsh"_s,  u"ksh"_s,  u"ksh93"_s,
                                 u"mksh"_s, u"pdksh"_s, u"ash"_s,   u"yash"_s, u"posh"_s, u"fish"_s,
                                 u"csh"_s,  u"tcsh"_s,  u"rbash"_s, u"lksh"_s};
  // Exact matches on the base name only.
  return Names.contains(AName);
}

// Programs whose whole argument list becomes one command line again:
// terminal emulators (they re-split their command, or run it through a
// shell), and others that hand their arguments to a shell.
bool ReparsesAllArguments(const QString &AName)
{
  static const QStringList Names{u"x-terminal-emulator"_s,
                                 u"xterm"_s,
                                 u"uxterm"_s,
                                 u"lxterm"_s,
                                 u"koi8rxterm"_s,
                                 u"gnome-terminal"_s,
                                 u"konsole"_s,
                                 u"xfce4-terminal"_s,
                                 u"mate-terminal"_s,
                                 u"lxterminal"_s,
                                 u"qterminal"_s,
                                 u"terminator"_s,
                                 u"tilix"_s,
                                 u"sakura"_s,
                                 u"terminology"_s,
                                 u"urxvt"_s,
                                 u"rxvt"_s,
                                 u"rxvt-unicode"_s,
                                 u"kitty"_s,
                                 u"alacritty"_s,
                                 u"foot"_s,
                                 u"st"_s,
                                 u"wezterm"_s,
                                 u"guake"_s,
                                 u"tilda"_s,
                                 u"yakuake"_s,
                                 u"eterm"_s,
                                 u"aterm"_s,
                                 u"kgx"_s,
                                 u"gnome-console"_s,
                                 u"ptyxis"_s,
                                 u"xdg-terminal-exec"_s,
                                 u"deepin-terminal"_s,
                                 u"cool-retro-term"_s,
                                 u"watch"_s,
                                 u"tmux"_s,
                                 u"wsl"_s,
                                 u"byobu"_s};
  return Names.contains(AName);
}

// Programs that run the argument after "-c" (or "--command") through a shell.
bool TakesShellCommandOption(const QString &AName)
{
  static const QStringList Names{u"su"_s, u"runuser"_s, u"script"_s, u"sg"_s, u"newgrp"_s};
  return Names.contains(AName);
}

// Programs that start another program named among their arguments.
bool IsLauncher(const QString &AName)
{
  static const QStringList Names{u"nohup"_s,        u"setsid"_s,   u"nice"_s,        u"ionice"_s,      u"chrt"_s,
                                 u"taskset"_s,      u"timeout"_s,  u"stdbuf"_s,      u"sudo"_s,        u"doas"_s,
                                 u"pkexec"_s,       u"time"_s,     u"exec"_s,        u"command"_s,     u"xargs"_s,
                                 u"flock"_s,        u"busybox"_s,  u"firejail"_s,    u"torsocks"_s,    u"proxychains"_s,
                                 u"proxychains4"_s, u"unbuffer"_s, u"systemd-run"_s, u"dbus-launch"_s, u"nsenter"_s,
                                 u"unshare"_s,      u"chroot"_s,   u"sshpass"_s,     u"start"_s,       u"runas"_s};
  return Names.contains(AName);
}

// Only "cmd"; IsCommandInterpreter also takes batch files.
bool IsCommandInterpreterName(const QString &AName) { return AName == u"cmd"_s; }

// cmd.exe itself, or a batch file, which Windows hands to cmd.exe.
bool IsCommandInterpreter(const QString &AProgram)
{
  const QString Name = ProgramBaseName(AProgram);
  // Works from the full program, so "run.BAT" counts once lowered.
  return IsCommandInterpreterName(Name) || Name.endsWith(u".bat"_s) || Name.endsWith(u".cmd"_s);
}
bool IsPowerShell(const QString &AName)
{
  return AName == u"powershell"_s || AName == u"pwsh"_s || AName == u"powershell_ise"_s;
}

bool IsInterpreterOrLauncher(const QString &AName)
{
  // Used by the launcher search to find which argument names the started program.
  return IsPosixShell(AName) || ReparsesAllArguments(AName) || TakesShellCommandOption(AName) || IsLauncher(AName) ||
         IsCommandInterpreterName(AName) || IsPowerShell(AName) || AName == u"env"_s || AName == u"ssh"_s;
}

void MarkFrom(std::vector<TReparse> &AKinds, qsizetype AFrom, TReparse AKind)
{
  // Marks from AFrom to the end; an AFrom past the end marks nothing.
  for (qsizetype i = AFrom; i < qsizetype(AKinds.size()); ++i)
    if (AKinds[i] == TReparse::None)
      AKinds[i] = AKind;
}

// Marks the arguments from AFrom on that AProgram reads once more. The
// templates (not the filled values) give the structure, so a value never
// changes which arguments are checked.
void MarkReparsed(const QString &AProgram, const QStringList &AArguments, qsizetype AFrom,
                  std::vector<TReparse> &AKinds, int ADepth)
{
  const qsizetype Count = AArguments.size();
  // The depth limit ends chains such as "env nice sudo ..."; no arguments left means nothing to
  // mark.
  if (ADepth > 8 || AFrom >= Count)
    return;
  const QString Name = ProgramBaseName(AProgram);
  // Tested on the full program so batch files count too.
  if (IsCommandInterpreter(AProgram))
    return MarkFrom(AKinds, AFrom, TReparse::Cmd);
  if (IsPowerShell(Name))
    return MarkFrom(AKinds, AFrom, TReparse::PowerShell);
  if (ReparsesAllArguments(Name))
    return MarkFrom(AKinds, AFrom, TReparse::Posix);
  if (IsPosixShell(Name)) {
    // Options first ("-o name" takes a word); with "c" among them the first
    // operand is the command line; later operands are only $0, $1...
    bool Command = false;
    qsizetype i = AFrom;
    // Example: "bash -lc 'echo x' a0": "-lc" holds c, so Command is set; "echo x" starts with
    // neither "-" nor "+", the loop stops there and only that argument is marked.
    for (; i < Count; ++i) {
      const QString &A = AArguments[i];
      // "--" or "-" ends the options; the next word is the first operand.
      if (A == u"--"_s || A == u"-"_s) {
        ++i;
        break;
      }
      if (A == u"--command"_s) {
        Command = true;
        continue;
      }
      if (A.startsWith(u"--command="_s)) {
        // The command line sits inside this argument itself.
        AKinds[i] = TReparse::Posix;
        return;
      }
      if (A == u"--rcfile"_s || A == u"--init-file"_s) {
        ++i;
        continue;
      }
      if (A.startsWith(u"--"_s))
        continue;
      if (A.size() < 2 || (A[0] != u'-' && A[0] != u'+'))
        break;
      if (A.mid(1).contains(u'c'))
        Command = true;
      // A cluster ending in o or O takes the next word as its value, as in "-o pipefail".
      if (A.endsWith(u'o') || A.endsWith(u'O'))
        ++i;
    }
    if (Command && i < Count)
      AKinds[i] = TReparse::Posix;
    return;
  }
  if (TakesShellCommandOption(Name)) {
    // Every -c value is marked, not just the first; "-cCMD" holds its command in the same
    // argument.
    for (qsizetype i = AFrom; i < Count; ++i) {
      const QString &A = AArguments[i];
      if ((A == u"-c"_s || A == u"--command"_s || A == u"--session-command"_s) && i + 1 < Count)
        AKinds[i + 1] = TReparse::Posix;
      else if (A.startsWith(u"--command="_s) || (A.startsWith(u"-c"_s) && A.size() > 2 && !A.startsWith(u"--"_s)))
        AKinds[i] = TReparse::Posix;
    }
    return;
  }
  if (Name == u"env"_s) {
    qsizetype i = AFrom;
    // Options and NAME=VALUE words are skipped; the first other word is the program, checked again
    // with its own arguments.
    for (; i < Count; ++i) {
      const QString &A = AArguments[i];
      if (A == u"--"_s) {
        ++i;
        break;
      }
      // -S splits its text like a shell and runs it with what follows.
      if (A.startsWith(u"--split-string"_s))
        return MarkFrom(AKinds, A.contains(u'=') ? i : i + 1, TReparse::Posix);
      if (A.startsWith(u"--"_s)) {
        if (A == u"--unset"_s || A == u"--chdir"_s)
          ++i;
        continue;
      }
      if (A.size() >= 2 && A[0] == u'-') {
        // S after the dash in a cluster such as "-iS": text after it means the command is in this
        // argument, otherwise in the next.
        const qsizetype S = A.indexOf(u'S');
        if (S > 0)
          return MarkFrom(AKinds, S + 1 < A.size() ? i : i + 1, TReparse::Posix);
        // A cluster ending in u, C or P takes the next word as its value, like "--unset" and
        // "--chdir".
        if (A.endsWith(u'u') || A.endsWith(u'C') || A.endsWith(u'P'))
          ++i;
        continue;
      }
      if (A.indexOf(u'=') > 0)
        continue;
      break;
    }
    if (i < Count)
      MarkReparsed(AArguments[i], AArguments, i + 1, AKinds, ADepth + 1);
    return;
  }
  if (Name == u"ssh"_s) {
    // The words after the destination are a command line for the remote shell.
    static const QString WithValue = u"BbcDEeFIiJLlmOoPpQRSWw"_s;
    // Example: "ssh -p 22 host ls": "-p" ends in a value letter, so "22" is skipped, the loop
    // stops at "host" and everything after it is marked.
    qsizetype i = AFrom;
    for (; i < Count; ++i) {
      const QString &A = AArguments[i];
      if (A == u"--"_s) {
        ++i;
        break;
      }
      if (A.size() < 2 || A[0] != u'-')
        break;
      // "-p 22" takes the next word, "-p22" holds it.
      for (qsizetype k = 1; k < A.size(); ++k)
        if (WithValue.contains(A[k])) {
          if (k + 1 == A.size())
            ++i;
          break;
        }
    }
    return MarkFrom(AKinds, i + 1, TReparse::Posix);
  }
  if (IsLauncher(Name)) {
    // sudo -s / -i runs the command through the target user's shell.
    if (Name == u"sudo"_s)
      for (qsizetype i = AFrom; i < Count; ++i) {
        const QString &A = AArguments[i];
        // --shell, --login, or a short cluster holding s or i marks every argument from AFrom.
        if (A == u"--shell"_s || A == u"--login"_s ||
            (A.size() >= 2 && A[0] == u'-' && A[1] != u'-' && (A.contains(u's') || A.contains(u'i'))))
          return MarkFrom(AKinds, AFrom, TReparse::Posix);
        // The sudo scan stops at the first non-option word.
        if (!A.startsWith(u'-'))
          break;
      }
    // Option values are not known for every launcher: the program started
    // is the first argument that names one we know.
    for (qsizetype i = AFrom; i < Count; ++i)
      if (IsInterpreterOrLauncher(ProgramBaseName(AArguments[i])))
        return MarkReparsed(AArguments[i], AArguments, i + 1, AKinds, ADepth + 1);
  }
}

// Characters a value may hold where a shell, terminal or PowerShell reads
// it again: none of them means anything to those interpreters.
bool IsInertForInterpreters(QChar AChar) { return AChar.isLetterOrNumber() || QStringView(u"._-:/@+").contains(AChar); }

} // namespace

bool PrepareCommand(const TCommand &ACommand, const TCommandContext &AContext, platform::TCommandLineSyntax ASyntax,
                    TPreparedCommand &AResult, QString &AError)
{
  // Reset first; on failure AResult may hold partial data and AError says why.
  AResult = {};
  QStringList Templates;
  if (!SplitCommandLine(ACommand.Parameters(), ASyntax, Templates, AError))
    return false;
  const QHash<QString, QString> Values = ContextValues(AContext);
  const QString ProgramTemplate = Trim(ACommand.FileName());
  const QString DirectoryTemplate = Trim(ACommand.Directory());

  // The password forms that keep it out of the argument list.
  static const QRegularExpression AnyForm(u"%user_password:[^%]*%"_s, QRegularExpression::CaseInsensitiveOption);
  // The variable name follows identifier rules: a letter or "_", then letters, digits or "_".
  static const QRegularExpression EnvironmentForm(u"^%user_password:env=([A-Za-z_][A-Za-z0-9_]*)%$"_s,
                                                  QRegularExpression::CaseInsensitiveOption);
  const auto RefuseForm = [&](const QString &AForm) {
    AError = Format(T(u"\"%s\" must stand as an argument of its own in the parameters, in the form %s or %s"_s), AForm,
                    QString::fromUtf16(PasswordInputForm), QString::fromUtf16(PasswordEnvironmentForm));
    return false;
  };
  // The program and the directory may hold no password form at all.
  for (const QString &Text : {ProgramTemplate, DirectoryTemplate})
    if (const auto Match = AnyForm.match(Text); Match.hasMatch())
      return RefuseForm(Match.captured(0));
  const QString Password = AContext.UserPassword;
  // Matched templates are removed in place, so i advances only when there is no match.
  for (qsizetype i = 0; i < Templates.size();) {
    const QString &Template = Templates[i];
    const auto Match = AnyForm.match(Template);
    if (!Match.hasMatch()) {
      ++i;
      continue;
    }
    // The form must be the whole argument: "--pw=%user_password:env=PW%" is refused.
    if (Match.captured(0) != Template)
      return RefuseForm(Match.captured(0));
    if (const auto Variable = EnvironmentForm.match(Template); Variable.hasMatch()) {
      // An empty password delivers nothing, but the template is still removed.
      if (!Password.isEmpty())
        AResult.Environment.append({Variable.captured(1), Password});
    } else if (SameText(Template, QString::fromUtf16(PasswordInputForm))) {
      if (!Password.isEmpty())
        AResult.Input = Password + u'\n';
    } else
      return RefuseForm(Template);
    Templates.removeAt(i);
  }
  // Checked only when the password is delivered, and for user_password that means control
  // characters only; a newline inside it would split the input line.
  if ((!AResult.Input.isEmpty() || !AResult.Environment.isEmpty()) &&
      !ValidatePlaceholderValue(u"user_password"_s, Password, AError))
    return false;

  // Every value that will be used is checked first.
  QStringList Used;
  // First pass fills with real values only to collect the names used in the program, the directory
  // and every argument; the results are discarded.
  FillArgument(ProgramTemplate, Values, QString(), &Used);
  FillArgument(DirectoryTemplate, Values, QString(), &Used);
  for (const QString &Template : Templates)
    FillArgument(Template, Values, QString(), &Used);
  for (const QString &Name : Used)
    if (!ValidatePlaceholderValue(Name, Values.value(Name), AError))
      return false;
  // Programs that read an argument once more (shells with -c, env -S,
  // terminal emulators, PowerShell, the Windows command interpreter): a
  // value there holds none of their special characters and starts no
  // option, whatever the quoting around it in the template.
  const QString Program = FillArgument(ProgramTemplate, Values, QString(), nullptr);
  // One entry per argument template, after the password forms were removed.
  std::vector<TReparse> Kinds(Templates.size(), TReparse::None);
  MarkReparsed(Program, Templates, 0, Kinds, 0);
  const auto Refuse = [&](const QString &AName, const QString &AWhy) {
    AError = Format(T(u"The value of %s can't be used in a command line: %s"_s), u'%' + AName + u'%', AWhy);
    return false;
  };
  for (qsizetype i = 0; i < Templates.size(); ++i) {
    const TReparse Kind = Kinds[i];
    // Cmd marks count only under Windows syntax.
    if (Kind == TReparse::None || (Kind == TReparse::Cmd && ASyntax != platform::TCommandLineSyntax::Windows))
      continue;
    QStringList UsedHere;
    FillArgument(Templates[i], Values, QString(), &UsedHere);
    for (const QString &Name : UsedHere) {
      const QString Value = Values.value(Name);
      if (Kind == TReparse::Cmd) {
        // cmd.exe splits at blanks: no piece may become an option either.
        const QStringList Pieces = Value.split(u' ', Qt::SkipEmptyParts);
        if (std::any_of(Pieces.begin(), Pieces.end(), [](const QString &P) { return P.startsWith(u'-'); }))
          return Refuse(Name, T(u"it must not begin with \"-\""_s));
        continue;
      }
      // Posix and PowerShell arguments: every character must be inert, so "/tmp/a b" is refused
      // for its space.
      if (!std::all_of(Value.begin(), Value.end(), IsInertForInterpreters) ||
          (Kind == TReparse::PowerShell && Value.startsWith(u'@')))
        return Refuse(Name, T(u"the program reads this argument as a command line of its own, where blanks, "
                              "quotes and other special characters would change the command"_s));
      if (Value.startsWith(u'-'))
        return Refuse(Name, T(u"it must not begin with \"-\""_s));
    }
  }
  // The Windows command interpreter reads its whole command line once more,
  // quotes or not: a value holding one of its operators or variable marks
  // would run as a command of its own there.
  if (ASyntax == platform::TCommandLineSyntax::Windows && IsCommandInterpreter(Program))
    for (const QString &Name : Used) {
      const QString Value = Values.value(Name);
      if (std::any_of(Value.begin(), Value.end(), [](QChar C) { return QStringView(u"\"&|<>^%!").contains(C); }))
        return Refuse(Name, T(u"the command interpreter would read its special characters as commands"_s));
    }

  // The final fill: real values for starting, "****" in place of the password for display.
  AResult.Program = FillArgument(ProgramTemplate, Values, QString(), nullptr);
  AResult.Directory = FillArgument(DirectoryTemplate, Values, QString(), nullptr);
  AResult.DisplayProgram = FillArgument(ProgramTemplate, Values, u"****"_s, nullptr);
  AResult.DisplayDirectory = FillArgument(DirectoryTemplate, Values, u"****"_s, nullptr);
  for (const QString &Template : Templates) {
    const QString Argument = FillArgument(Template, Values, QString(), nullptr);
    // A value never turns an argument into an option of the program.
    if (Argument.startsWith(u'-') && !Template.startsWith(u'-')) {
      AError = Format(T(u"A value would start the argument \"%s\" with \"-\"; the tool is not run"_s),
                      FillArgument(Template, Values, u"****"_s, nullptr));
      return false;
    }
    AResult.Arguments << Argument;
    // Arguments and DisplayArguments stay index-aligned.
    AResult.DisplayArguments << FillArgument(Template, Values, u"****"_s, nullptr);
  }
  return true;
}
