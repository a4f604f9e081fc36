/*
 * Defines the tool item, its target context and the helpers around them. A tool is a name, a shell
 * operation, a file name, parameters, a working directory and an image; a file name equal to one
 * of two markers makes it an internal command rather than a program. TCommandContext carries the
 * target (computer name and address, user, password, path, session) and converts to placeholder
 * pairs, JSON and a masked log string, using the same placeholder names as GetExpandedFileName and
 * the placeholder checks. TCommandBuilder fills one tool through chained setters and hands it over
 * once in Build.
 */
#include "tools/CommandListModel.h"

#include "common/CommonErrors.h"
#include "common/CommonFormat.h"
#include "languages/LanguagesTranslation.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// Compared with SameText by InternalCommandTypeOf, so a file name equal to a marker under SameText
// selects the internal command.
const QString ShutdownMarker = u"%shutdown%"_s;
const QString SendMessageMarker = u"%send_message%"_s;

bool IsAbsoluteToolPath(const QString &AFileName)
{
  // Absolute means a leading double backslash, a leading slash, or a drive letter followed by a
  // separator. "C:\x" and "c:/x" qualify; "C:x" and "tools\x.exe" don't.
  static const QRegularExpression Drive(u"^[A-Za-z]:[\\\\/]"_s);
  return AFileName.startsWith(u"\\\\"_s) || AFileName.startsWith(u'/') || Drive.match(AFileName).hasMatch();
}

bool CollectUnknownPlaceholders(const QString &ATemplate, QStringList &AInvalid)
{
  // Returns true when every %name% token in the template is known. Each unknown token is listed
  // once, with its percent signs, in first-seen order. Tokens must start with a letter or
  // underscore, so "%1%" is never checked.
  static const QRegularExpression Pattern(u"%[a-zA-Z_][a-zA-Z0-9_]*%"_s);
  AInvalid.clear();
  const QStringList Known = SupportedPlaceholderNames();
  for (auto It = Pattern.globalMatch(ATemplate); It.hasNext();) {
    const QString Text = It.next().captured(0);
    // Strips the two percent signs: "%computer_name%" gives "computer_name".
    const QString Name = Text.mid(1, Text.size() - 2);
    // Known names are matched with SameText, and the internal markers count as known too.
    const bool IsKnown = std::any_of(Known.begin(), Known.end(), [&](const QString &K) { return SameText(K, Name); }) ||
                         InternalCommandTypeOf(Text) != ictNone;
    if (!IsKnown && !AInvalid.contains(Text))
      AInvalid << Text;
  }
  return AInvalid.isEmpty();
}

} // namespace

// ictNone, and any value not handled by the switch, gives an empty string.
QString InternalCommandMarker(TInternalCommandType AType)
{
  switch (AType) {
  case ictShutdown:
    return ShutdownMarker;
  case ictSendMessage:
    return SendMessageMarker;
  case ictNone:
    break;
  }
  return QString();
}

TInternalCommandType InternalCommandTypeOf(const QString &AFileName)
{
  if (SameText(AFileName, ShutdownMarker))
    return ictShutdown;
  if (SameText(AFileName, SendMessageMarker))
    return ictSendMessage;
  return ictNone;
}

// Kept in the same order as ShellOperationCaptions, so an index from ShellOperationIndex picks the
// matching caption.
QStringList ShellOperationVerbs() { return {u"open"_s, u"runas"_s, u"print"_s, u"explore"_s, u"edit"_s}; }

QStringList ShellOperationCaptions()
{
  return {T(u"Open"_s), T(u"Run as Administrator"_s), T(u"Print"_s), T(u"Explore"_s), T(u"Edit"_s)};
}

// An unknown or empty verb gives 0, the index of "open".
int ShellOperationIndex(const QString &AVerb)
{
  const QStringList Verbs = ShellOperationVerbs();
  for (int i = 0; i < Verbs.size(); ++i)
    if (SameText(Verbs[i], AVerb))
      return i;
  return 0;
}

QStringList SupportedPlaceholderNames()
{
  return {u"computer_name"_s, u"computer_ip"_s, u"user_name"_s, u"user_password"_s, u"path"_s, u"session_id"_s};
}

// Name and image go through their setters, with whatever rules those apply; the other fields are
// stored as given.
TCommand::TCommand(const QString &AName, const QString &AOperation, const QString &AFileName,
                   const QString &AParameters, const QString &ADirectory, const QString &AImageName)
  : FOperation(AOperation), FFileName(AFileName), FParameters(AParameters), FDirectory(ADirectory)
{
  SetName(AName);
  SetImageName(AImageName);
}

// The operation doubles as a show mode, compared in ASCII lower case: "hide" gives 0, "minimize"
// 2, "maximize" 3, and any other value, including the shell verbs, gives 1.
int TCommand::ShowMode() const
{
  const QString Operation = AsciiLower(FOperation);
  if (Operation == u"hide"_s)
    return 0;
  if (Operation == u"minimize"_s)
    return 2;
  if (Operation == u"maximize"_s)
    return 3;
  return 1;
}

// Internal commands are always executable, and a blank file name never is. An absolute path must
// exist on disk now, while a relative name passes without a check.
bool TCommand::IsExecutable() const
{
  if (IsInternal())
    return true;
  const QString File = Trim(FFileName);
  if (File.isEmpty())
    return false;
  if (IsAbsoluteToolPath(File))
    return QFileInfo::exists(File);
  return true;
}

void TCommand::Assign(const TBaseCategorizedItem &ASource)
{
  TBaseCategorizedItem::Assign(ASource);
  // Tool fields are copied only when the source is a TCommand; otherwise only the base fields
  // change.
  if (const auto *Command = dynamic_cast<const TCommand *>(&ASource)) {
    FOperation = Command->FOperation;
    FFileName = Command->FFileName;
    FParameters = Command->FParameters;
    FDirectory = Command->FDirectory;
  }
}

bool TCommand::IsValid() const { return TBaseCategorizedItem::IsValid() && !Trim(FFileName).isEmpty(); }

// Operation is not compared, so two tools that differ only in operation count as equal. File name,
// parameters and directory compare with SameText.
bool TCommand::Equals(const TBaseCategorizedItem &AOther) const
{
  const auto *Other = dynamic_cast<const TCommand *>(&AOther);
  return Other && TBaseCategorizedItem::Equals(AOther) && SameText(FFileName, Other->FFileName) &&
         SameText(FParameters, Other->FParameters) && SameText(FDirectory, Other->FDirectory);
}

std::unique_ptr<TBaseCategorizedItem> TCommand::Clone() const
{
  // Cloned through Assign, so the copy holds exactly what Assign copies.
  auto Result = std::make_unique<TCommand>();
  Result->Assign(*this);
  return Result;
}

// Checks run in order and the first failure sets AError; on success AError is cleared. A blank
// operation passes, and internal commands skip the operation check.
bool TCommand::Validate(QString &AError) const
{
  if (Trim(Name()).isEmpty()) {
    AError = T(u"Command name can't be empty"_s);
    return false;
  }
  if (Trim(FFileName).isEmpty()) {
    AError = T(u"Command file name or internal command type can't be empty"_s);
    return false;
  }
  const QString Operation = AsciiLower(Trim(FOperation));
  // Wider than ShellOperationVerbs: it also allows the three show-mode words that ShowMode reads.
  static const QStringList Valid{u"open"_s, u"runas"_s, u"print"_s,    u"explore"_s,
                                 u"edit"_s, u"hide"_s,  u"minimize"_s, u"maximize"_s};
  if (!IsInternal() && !Operation.isEmpty() && !Valid.contains(Operation)) {
    AError = T(u"Invalid operation. Valid operations: open, runas, print, explore, edit, hide, minimize, maximize"_s);
    return false;
  }
  AError.clear();
  return true;
}

// Internal commands need a target host and a context that passes Validate. External ones need
// IsExecutable, so a missing absolute path fails with its file name in the error.
bool TCommand::ValidateForExecution(const TCommandContext &AContext, QString &AError) const
{
  if (!Validate(AError))
    return false;
  if (IsInternal()) {
    if (AContext.GetTargetHost().isEmpty()) {
      AError = T(u"Target computer is not specified"_s);
      return false;
    }
    return AContext.Validate(AError);
  }
  if (!IsExecutable()) {
    AError = Format(T(u"Command file not found: %s"_s), FFileName);
    return false;
  }
  return true;
}

bool TCommand::ValidateParameterTemplate(QStringList &AInvalidPlaceholders) const
{
  return CollectUnknownPlaceholders(FParameters, AInvalidPlaceholders);
}

// Only placeholders with a non-empty value are replaced; the rest stay in the text. For example,
// "\\%computer_name%\c$" with ComputerName "PC1" gives "\\PC1\c$", and with no name it stays
// unchanged.
QString TCommand::GetExpandedFileName(const TCommandContext &AContext) const
{
  QString Result = FFileName;
  const auto Put = [&](const QString &APlaceholder, const QString &AValue) {
    if (!AValue.isEmpty())
      Result = ReplaceText(Result, APlaceholder, AValue);
  };
  Put(u"%computer_name%"_s, AContext.ComputerName);
  Put(u"%computer_ip%"_s, AContext.ComputerIP);
  Put(u"%user_name%"_s, AContext.UserName);
  Put(u"%user_password%"_s, AContext.UserPassword);
  Put(u"%path%"_s, AContext.Path);
  // A session ID of 0 counts as none, as in ToParams, ToJSON and ToString.
  if (AContext.SessionID != 0)
    Put(u"%session_id%"_s, QString::number(AContext.SessionID));
  return Result;
}

std::unique_ptr<TCommand> TCommand::CreateShutdownCommand(const QString &AName)
{
  // Internal commands carry no operation or parameters; the marker alone selects the type.
  return std::make_unique<TCommand>(AName, QString(), ShutdownMarker, QString(), QString(), u"shutdown"_s);
}

std::unique_ptr<TCommand> TCommand::CreateSendMessageCommand(const QString &AName)
{
  return std::make_unique<TCommand>(AName, QString(), SendMessageMarker, QString(), QString(), u"message"_s);
}

std::unique_ptr<TCommand> TCommand::CreatePowerShellCommand(const QString &AName, const QString &AScript)
{
  // The script is placed unchanged between double quotes after -Command.
  return std::make_unique<TCommand>(AName, u"open"_s, u"powershell.exe"_s,
                                    u"-NoProfile -ExecutionPolicy Bypass -Command \""_s + AScript + u'"', QString(),
                                    u"powershell"_s);
}

std::unique_ptr<TCommand> TCommand::CreateRemoteDesktopCommand(const QString &AName)
{
  // The parameters carry the %computer_name% placeholder for the target.
  return std::make_unique<TCommand>(AName, u"open"_s, u"mstsc.exe"_s, u"/v:%computer_name%"_s, QString(),
                                    u"remote_desktop"_s);
}

QString TCommandCategory::GetDisplayName() const { return T(Name()); }

TCommand *TCommandCategory::AddCommand(const QString &AName, const QString &AOperation, const QString &AFileName,
                                       const QString &AParameters, const QString &ADirectory, const QString &AImageName)
{
  // The new tool is handed to the category through AddItem, and its result is returned.
  return AddItem(std::make_unique<TCommand>(AName, AOperation, AFileName, AParameters, ADirectory, AImageName));
}

TCommand *TCommandCategory::InsertCommand(int AIndex, const QString &AName, const QString &AOperation,
                                          const QString &AFileName, const QString &AParameters,
                                          const QString &ADirectory, const QString &AImageName)
{
  return InsertItem(AIndex,
                    std::make_unique<TCommand>(AName, AOperation, AFileName, AParameters, ADirectory, AImageName));
}

TCommandContext TCommandContext::Create(const QString &AComputerName)
{
  TCommandContext Result;
  Result.ComputerName = AComputerName;
  return Result;
}

TCommandContext TCommandContext::Create(const QString &AComputerName, const QString &AUserName,
                                        const QString &APassword)
{
  // Builds on the one-argument form, so only the name, user and password are set.
  TCommandContext Result = Create(AComputerName);
  Result.UserName = AUserName;
  Result.UserPassword = APassword;
  return Result;
}

TCommandContext TCommandContext::CreateForSession(const QString &AServerName, std::int32_t ASessionID)
{
  TCommandContext Result = Create(AServerName);
  Result.SessionID = ASessionID;
  return Result;
}

bool TCommandContext::IsEmpty() const
{
  // True only when every text field is empty and the session is 0.
  return ComputerName.isEmpty() && ComputerIP.isEmpty() && UserName.isEmpty() && UserPassword.isEmpty() &&
         Path.isEmpty() && SessionID == 0;
}

bool TCommandContext::Validate(QString &AError) const
{
  // Either the name or the address is enough as a target.
  if (ComputerName.isEmpty() && ComputerIP.isEmpty()) {
    AError = T(u"Target computer is not specified"_s);
    return false;
  }
  // A password without a user fails; a user without a password passes.
  if (!UserPassword.isEmpty() && UserName.isEmpty()) {
    AError = T(u"Username is required when password is specified"_s);
    return false;
  }
  AError.clear();
  return true;
}

bool TCommandContext::ValidatePlaceholders(const QString &ATemplate, QStringList &AInvalidPlaceholders)
{
  return CollectUnknownPlaceholders(ATemplate, AInvalidPlaceholders);
}

QList<QPair<QString, QString>> TCommandContext::ToParams() const
{
  // Pairs come in a fixed order, keyed by the placeholder with its percent signs. Empty fields and
  // session 0 are left out, so FromParams of the result gives back the same context.
  QList<QPair<QString, QString>> Result;
  const auto Add = [&](const QString &AName, const QString &AValue) {
    if (!AValue.isEmpty())
      Result.append({AName, AValue});
  };
  Add(u"%computer_name%"_s, ComputerName);
  Add(u"%computer_ip%"_s, ComputerIP);
  Add(u"%user_name%"_s, UserName);
  Add(u"%user_password%"_s, UserPassword);
  Add(u"%path%"_s, Path);
  if (SessionID != 0)
    Add(u"%session_id%"_s, QString::number(SessionID));
  return Result;
}

TCommandContext TCommandContext::FromParams(const QList<QPair<QString, QString>> &AParams)
{
  TCommandContext Result;
  // Names match with SameText; unknown names are ignored, and a repeated name keeps its last
  // value.
  for (const auto &[Name, Value] : AParams) {
    if (SameText(Name, u"%computer_name%"_s))
      Result.ComputerName = Value;
    else if (SameText(Name, u"%computer_ip%"_s))
      Result.ComputerIP = Value;
    else if (SameText(Name, u"%user_name%"_s))
      Result.UserName = Value;
    else if (SameText(Name, u"%user_password%"_s))
      Result.UserPassword = Value;
    else if (SameText(Name, u"%path%"_s))
      Result.Path = Value;
    else if (SameText(Name, u"%session_id%"_s)) {
      bool Ok = false;
      const int Id = Value.toInt(&Ok);
      // A session ID that isn't a number becomes 0, meaning none.
      Result.SessionID = Ok ? Id : 0;
    }
  }
  return Result;
}

void TCommandContext::Merge(const TCommandContext &AOther)
{
  // Fields of AOther overwrite only when non-empty (the session only when non-zero), so merging an
  // empty context changes nothing.
  const auto Take = [](QString &ATarget, const QString &AValue) {
    if (!AValue.isEmpty())
      ATarget = AValue;
  };
  Take(ComputerName, AOther.ComputerName);
  Take(ComputerIP, AOther.ComputerIP);
  Take(UserName, AOther.UserName);
  Take(UserPassword, AOther.UserPassword);
  Take(Path, AOther.Path);
  if (AOther.SessionID != 0)
    SessionID = AOther.SessionID;
}

QString TCommandContext::ToJSON() const
{
  // Empty fields and session 0 are omitted; the password is written as plain text when set.
  QJsonObject Object;
  const auto Add = [&](const QString &AKey, const QString &AValue) {
    if (!AValue.isEmpty())
      Object.insert(AKey, AValue);
  };
  Add(u"computerName"_s, ComputerName);
  Add(u"computerIP"_s, ComputerIP);
  Add(u"userName"_s, UserName);
  Add(u"userPassword"_s, UserPassword);
  Add(u"path"_s, Path);
  if (SessionID != 0)
    Object.insert(u"sessionID"_s, SessionID);
  return QString::fromUtf8(QJsonDocument(Object).toJson(QJsonDocument::Compact));
}

TCommandContext TCommandContext::FromJSON(const QString &AJSON)
{
  TCommandContext Result;
  const QJsonDocument Document = QJsonDocument::fromJson(AJSON.toUtf8());
  // Invalid JSON or a non-object gives an empty context; missing keys give empty strings and
  // session 0.
  if (!Document.isObject())
    return Result;
  const QJsonObject Object = Document.object();
  Result.ComputerName = Object.value(u"computerName"_s).toString();
  Result.ComputerIP = Object.value(u"computerIP"_s).toString();
  Result.UserName = Object.value(u"userName"_s).toString();
  Result.UserPassword = Object.value(u"userPassword"_s).toString();
  Result.Path = Object.value(u"path"_s).toString();
  const double Session = Object.value(u"sessionID"_s).toDouble();
  // Numbers outside the 32-bit range give 0; within it, fractions are truncated toward zero, so
  // 7.9 gives 7.
  Result.SessionID = Session >= -2147483648.0 && Session <= 2147483647.0 ? static_cast<std::int32_t>(Session) : 0;
  return Result;
}

QString TCommandContext::ToString() const
{
  // The password appears as ***, never its value; an all-empty context prints
  // TCommandContext(Empty).
  QStringList Parts;
  if (!ComputerName.isEmpty())
    Parts << u"ComputerName="_s + ComputerName;
  if (!ComputerIP.isEmpty())
    Parts << u"ComputerIP="_s + ComputerIP;
  if (!UserName.isEmpty())
    Parts << u"UserName="_s + UserName;
  if (!UserPassword.isEmpty())
    Parts << u"UserPassword=***"_s;
  if (!Path.isEmpty())
    Parts << u"Path="_s + Path;
  if (SessionID != 0)
    Parts << u"SessionID="_s + QString::number(SessionID);
  return Parts.isEmpty() ? u"TCommandContext(Empty)"_s : u"TCommandContext("_s + Parts.join(u", "_s) + u')';
}

ECommandNotFoundException::ECommandNotFoundException(const QString &ACommandName)
  : ECommandException(Format(T(u"Command not found: %s"_s), ACommandName), ACommandName, cecNotFound)
{}

// The ID form leaves the command name empty and keeps the ID in CommandID.
ECommandNotFoundException::ECommandNotFoundException(std::int32_t ACommandID)
  : ECommandException(Format(T(u"Command not found with ID: %d"_s), ACommandID), QString(), cecNotFound),
    CommandID(ACommandID)
{}

TCommand &TCommandBuilder::Target()
{
  // Every setter goes through here, so any use after Build raises ECommandBuilderException.
  if (!FCommand)
    throw ECommandBuilderException(T(u"Builder already used. Create new builder."_s));
  return *FCommand;
}

TCommandBuilder &TCommandBuilder::WithName(const QString &AValue)
{
  Target().SetName(AValue);
  return *this;
}
TCommandBuilder &TCommandBuilder::WithFileName(const QString &AValue)
{
  Target().SetFileName(AValue);
  return *this;
}
TCommandBuilder &TCommandBuilder::WithParameters(const QString &AValue)
{
  Target().SetParameters(AValue);
  return *this;
}
TCommandBuilder &TCommandBuilder::WithDirectory(const QString &AValue)
{
  Target().SetDirectory(AValue);
  return *this;
}
TCommandBuilder &TCommandBuilder::WithOperation(const QString &AValue)
{
  Target().SetOperation(AValue);
  return *this;
}
TCommandBuilder &TCommandBuilder::WithImageName(const QString &AValue)
{
  Target().SetImageName(AValue);
  return *this;
}
TCommandBuilder &TCommandBuilder::WithDisplayOrder(std::int32_t AValue)
{
  Target().SetDisplayOrder(AValue);
  return *this;
}
TCommandBuilder &TCommandBuilder::WithID(std::int32_t AValue)
{
  Target().SetID(AValue);
  return *this;
}
TCommandBuilder &TCommandBuilder::AsShutdownCommand()
{
  // Only the file name and image are set; operation and parameters stay as they were.
  Target().SetFileName(ShutdownMarker);
  Target().SetImageName(u"shutdown"_s);
  return *this;
}
TCommandBuilder &TCommandBuilder::AsSendMessageCommand()
{
  Target().SetFileName(SendMessageMarker);
  Target().SetImageName(u"message"_s);
  return *this;
}

std::unique_ptr<TCommand> TCommandBuilder::Build()
{
  // Target() runs first, so a second Build raises rather than returning null; after the move the
  // builder is spent.
  Target();
  return std::move(FCommand);
}

QString CommandErrorText(const std::exception &AError)
{
  // The program's own exception kinds give their Message; anything else goes through
  // ExceptionMessage.
  if (const auto *own = dynamic_cast<const ECommandException *>(&AError))
    return own->Message();
  if (const auto *own = dynamic_cast<const ECategorizedItemsError *>(&AError))
    return own->Message();
  return ExceptionMessage(AError);
}
