#pragma once

#include "categorized/CategorizedItemsModel.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <stdexcept>

// Tools: named commands in categories that run against the computer chosen
// in the computer list, and the target ("context") they run with.

enum TInternalCommandType
{
  ictNone,
  ictShutdown,
  ictSendMessage
};

// "%shutdown%", "%send_message%"; empty for ictNone.
QString InternalCommandMarker(TInternalCommandType AType);
// The type whose marker equals AFileName ignoring letter case (no trimming).
TInternalCommandType InternalCommandTypeOf(const QString &AFileName);

// The shell operations the tool editor offers, by choice index.
QStringList ShellOperationVerbs(); // "open", "runas", "print", "explore", "edit"
QStringList ShellOperationCaptions(); // translated
// The choice of a stored verb (ignoring case); anything else is 0 ("open").
int ShellOperationIndex(const QString &AVerb);

class TCommandContext;

class TCommand : public TBaseCategorizedItem
{
public:
  TCommand() = default;
  TCommand(const QString &AName, const QString &AOperation, const QString &AFileName, const QString &AParameters,
           const QString &ADirectory, const QString &AImageName);

  const QString &Operation() const { return FOperation; }
  const QString &FileName() const { return FFileName; }
  const QString &Parameters() const { return FParameters; }
  const QString &Directory() const { return FDirectory; }
  void SetOperation(const QString &AValue) { FOperation = AValue; }
  void SetFileName(const QString &AValue) { FFileName = AValue; }
  void SetParameters(const QString &AValue) { FParameters = AValue; }
  void SetDirectory(const QString &AValue) { FDirectory = AValue; }

  TInternalCommandType InternalCommandType() const { return InternalCommandTypeOf(FFileName); }
  bool IsInternal() const { return InternalCommandType() != ictNone; }
  // 0 hide, 2 minimize, 3 maximize, otherwise 1 (normal).
  int ShowMode() const;
  // Internal: true. Blank file name: false. An absolute path (drive, share
  // or root): whether it exists. A bare name: true (the search path decides).
  bool IsExecutable() const;

  void Assign(const TBaseCategorizedItem &ASource) override;
  // Name and file name, each trimmed, are not empty.
  bool IsValid() const override;
  // Same name, file name, parameters and directory, each ignoring case.
  bool Equals(const TBaseCategorizedItem &AOther) const override;
  std::unique_ptr<TBaseCategorizedItem> Clone() const override;

  bool Validate(QString &AError) const;
  bool ValidateForExecution(const TCommandContext &AContext, QString &AError) const;
  // Words between percent signs in the parameters that are neither a
  // placeholder nor an internal marker, each once.
  bool ValidateParameterTemplate(QStringList &AInvalidPlaceholders) const;
  // A display form only: the file name with the context's values in place.
  QString GetExpandedFileName(const TCommandContext &AContext) const;

  static std::unique_ptr<TCommand> CreateShutdownCommand(const QString &AName);
  static std::unique_ptr<TCommand> CreateSendMessageCommand(const QString &AName);
  static std::unique_ptr<TCommand> CreatePowerShellCommand(const QString &AName, const QString &AScript);
  static std::unique_ptr<TCommand> CreateRemoteDesktopCommand(const QString &AName);

private:
  QString FOperation;
  QString FFileName;
  QString FParameters;
  QString FDirectory;
};

// Its display name is the translation of its name.
class TCommandCategory : public TBaseCategory<TCommand>
{
public:
  QString GetDisplayName() const override;
  TCommand *AddCommand(const QString &AName, const QString &AOperation, const QString &AFileName,
                       const QString &AParameters, const QString &ADirectory, const QString &AImageName);
  TCommand *InsertCommand(int AIndex, const QString &AName, const QString &AOperation, const QString &AFileName,
                          const QString &AParameters, const QString &ADirectory, const QString &AImageName);
};

class TCommandCategories : public TBaseCategoryCollection<TCommand, TCommandCategory>
{};

// The target a tool runs against.
class TCommandContext
{
public:
  QString ComputerName;
  QString ComputerIP;
  QString UserName;
  QString UserPassword;
  QString Path;
  std::int32_t SessionID = 0;

  static TCommandContext Empty() { return {}; }
  static TCommandContext Create(const QString &AComputerName);
  static TCommandContext Create(const QString &AComputerName, const QString &AUserName, const QString &APassword);
  static TCommandContext CreateForServer(const QString &AServerName) { return Create(AServerName); }
  static TCommandContext CreateForSession(const QString &AServerName, std::int32_t ASessionID);

  QString GetTargetHost() const { return ComputerName.isEmpty() ? ComputerIP : ComputerName; }
  bool HasCredentials() const { return !UserName.isEmpty(); }
  bool IsEmpty() const;
  bool Validate(QString &AError) const;
  bool IsValidForShutdown() const { return !GetTargetHost().isEmpty(); }
  bool IsValidForRemoteCommand() const { return !GetTargetHost().isEmpty(); }
  bool IsValidForSendMessage() const { return !GetTargetHost().isEmpty() && SessionID != 0; }
  static bool ValidatePlaceholders(const QString &ATemplate, QStringList &AInvalidPlaceholders);

  // (placeholder, value) pairs of the non-empty fields.
  QList<QPair<QString, QString>> ToParams() const;
  static TCommandContext FromParams(const QList<QPair<QString, QString>> &AParams);
  void Merge(const TCommandContext &AOther);
  QString ToJSON() const;
  static TCommandContext FromJSON(const QString &AJSON);
  // Never shows the password.
  QString ToString() const;
};

// The six placeholders, without percent signs, in their fixed order.
QStringList SupportedPlaceholderNames();

enum TCommandErrorCode
{
  cecUnknown,
  cecValidation,
  cecExecution,
  cecParameterSubstitution,
  cecNotFound,
  cecStorage,
  cecSerializer
};

// Errors of the tools; the message is already translated.
class ECommandException : public std::runtime_error
{
public:
  explicit ECommandException(const QString &AMessage, const QString &ACommandName = QString(),
                             TCommandErrorCode ACode = cecUnknown)
    : std::runtime_error(AMessage.toStdString()), FMessage(AMessage), FCommandName(ACommandName), FErrorCode(ACode)
  {}
  const QString &Message() const noexcept { return FMessage; }
  const QString &CommandName() const noexcept { return FCommandName; }
  TCommandErrorCode ErrorCode() const noexcept { return FErrorCode; }

private:
  QString FMessage;
  QString FCommandName;
  TCommandErrorCode FErrorCode;
};

// The text of a caught error for the user: the tools' and the categories'
// own messages, else ExceptionMessage.
QString CommandErrorText(const std::exception &AError);

class ECommandBuilderException : public ECommandException
{
public:
  explicit ECommandBuilderException(const QString &AMessage) : ECommandException(AMessage, QString(), cecValidation) {}
};

class ECommandValidationException : public ECommandException
{
public:
  explicit ECommandValidationException(const QString &AMessage, const QString &ACommandName = QString(),
                                       const QString &AFieldName = QString())
    : ECommandException(AMessage, ACommandName, cecValidation), FieldName(AFieldName)
  {}
  static ECommandValidationException CreateWithField(const QString &AMessage, const QString &AFieldName)
  {
    return ECommandValidationException(AMessage, QString(), AFieldName);
  }
  QString FieldName;
  QString FieldValue;
};

class ECommandExecutionException : public ECommandException
{
public:
  ECommandExecutionException(const QString &AMessage, const QString &ACommandName, const QString &ATargetHost,
                             std::int32_t ASystemErrorCode)
    : ECommandException(AMessage, ACommandName, cecExecution), TargetHost(ATargetHost),
      SystemErrorCode(ASystemErrorCode)
  {}
  QString TargetHost;
  std::int32_t SystemErrorCode = 0;
};

class ECommandTimeoutException : public ECommandExecutionException
{
public:
  using ECommandExecutionException::ECommandExecutionException;
};

class EParameterSubstitutionException : public ECommandException
{
public:
  EParameterSubstitutionException(const QString &AMessage, const QString &APlaceholder, const QString &ATemplate)
    : ECommandException(AMessage, QString(), cecParameterSubstitution), Placeholder(APlaceholder), Template(ATemplate)
  {}
  QString Placeholder;
  QString Template;
};

class ECommandNotFoundException : public ECommandException
{
public:
  explicit ECommandNotFoundException(const QString &ACommandName);
  explicit ECommandNotFoundException(std::int32_t ACommandID);
  std::int32_t CommandID = 0;
};

class ECommandStorageException : public ECommandException
{
public:
  ECommandStorageException(const QString &AMessage, const QString &AOperation, const QString &ADatabasePath)
    : ECommandException(AMessage, QString(), cecStorage), Operation(AOperation), DatabasePath(ADatabasePath)
  {}
  QString Operation;
  QString DatabasePath;
};

// Builds one tool through chained calls; Build hands it over once.
class TCommandBuilder
{
public:
  TCommandBuilder() : FCommand(std::make_unique<TCommand>()) {}
  TCommandBuilder &WithName(const QString &AValue);
  TCommandBuilder &WithFileName(const QString &AValue);
  TCommandBuilder &WithParameters(const QString &AValue);
  TCommandBuilder &WithDirectory(const QString &AValue);
  TCommandBuilder &WithOperation(const QString &AValue);
  TCommandBuilder &WithImageName(const QString &AValue);
  TCommandBuilder &WithDisplayOrder(std::int32_t AValue);
  TCommandBuilder &WithID(std::int32_t AValue);
  TCommandBuilder &AsShutdownCommand();
  TCommandBuilder &AsSendMessageCommand();
  std::unique_ptr<TCommand> Build();

private:
  TCommand &Target();
  std::unique_ptr<TCommand> FCommand;
};
