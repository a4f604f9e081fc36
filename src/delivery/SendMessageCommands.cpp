/*
 * Creates the Message menu's five actions and runs them against the send service and the message
 * editor. Send and SendToComputer both go through StartSend, which expands the variables, builds
 * one job per recipient and hands the jobs, with the message as typed, to the service. The
 * service's Started, ItemResult and Completed signals feed FProgress, which StatusChanged reports.
 * FRunningSendId marks the send started here until its own completion copies the counters.
 * UpdateActions runs after each start, stop and completion to keep the actions' enabled state in
 * line.
 */
#include "delivery/SendMessageCommands.h"

#include "common/CommonErrors.h"
#include "common/CommonProgramInfo.h"
#include "delivery/SendMessageAccountDialog.h"
#include "delivery/SendMessageService.h"
#include "delivery/SendMessageSession.h"
#include "delivery/SendMessageVariables.h"
#include "languages/LanguagesTranslation.h"
#include "languages/LanguagesWindowTexts.h"
#include "logging/LoggingLogger.h"
#include "platform/SessionApi.h"

#include <QAction>
#include <QDateTime>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>
#include <QWidget>

#include <functional>

using namespace Qt::StringLiterals;

namespace {
const QString LogCategory = u"SendMessage"_s;
} // namespace

// The window is the QObject parent, so this object goes with it; FWindow also supplies the icon
// style and the parent of every question and dialog.
TSendMessageCommands::TSendMessageCommands(TSendMessageService &AService, IMessageEditor &AEditor, QWidget *AWindow)
  : QObject(AWindow), FService(AService), FEditor(AEditor), FWindow(AWindow)
{
  setObjectName(u"SendMessageCommands"_s);
  // Each action is owned by this object and starts with an empty text; SetTranslatedText fills it
  // in the current language.
  auto make = [this](const QString &AName, const QString &ACaption, QStyle::StandardPixmap AIcon,
                     std::function<void()> AHandler) {
    auto *action = new QAction(FWindow->style()->standardIcon(AIcon), QString(), this);
    action->setObjectName(AName);
    // Set again in the new language when the language changes.
    SetTranslatedText(action, "text", ACaption);
    // The handler is captured by value, so it outlives the make call that received it.
    QObject::connect(action, &QAction::triggered, this, [AHandler] { AHandler(); });
    return action;
  };
  actNewMessage = make(u"actNewMessage"_s, u"New message"_s, QStyle::SP_FileIcon, [this] { NewMessage(); });
  actMessagePreview =
    make(u"actMessagePreview"_s, u"Preview message"_s, QStyle::SP_FileDialogInfoView, [this] { Preview(); });
  actMessageSend = make(u"actMessageSend"_s, u"Send message"_s, QStyle::SP_ArrowRight, [this] { Send(); });
  actStop = make(u"actStop"_s, u"Stop sending"_s, QStyle::SP_BrowserStop, [this] { Stop(); });
  actSendAccount = make(u"actSendAccount"_s, u"Sending account..."_s, QStyle::SP_DialogApplyButton,
                        [this] { ShowSendAccountDialog(FWindow); });
  // Only where the platform cannot carry the user's own logon.
  actSendAccount->setVisible(platform::SessionAccountSupported());

  // Results and the completion arrive on this thread.
  QObject::connect(&FService, &TSendMessageService::Started, this,
                   [this](std::int64_t ASendId, const std::vector<TSendMessageJob> &AJobs) {
                     // Progress restarts on every send the service starts, not only those started
                     // here, with the job count as its total.
                     FProgress.Start(ASendId, int(AJobs.size()));
                     emit StatusChanged();
                   });
  QObject::connect(&FService, &TSendMessageService::ItemResult, this, [this](const TSendMessageResult &AResult) {
    // While stopping, "Stopping…" stays until the end.
    if (FProgress.HandleResult(AResult) && !FProgress.IsStopping())
      emit StatusChanged();
  });
  QObject::connect(&FService, &TSendMessageService::Completed, this,
                   [this](const TSendMessageCompletion &ACompletion, const TSendMessageReport::TCounters &ACounters) {
                     // Only the completion of the send started here sets the counters and clears
                     // FRunningSendId; a completion with another id leaves them alone but still
                     // updates the progress and the actions.
                     if (ACompletion.SendId == FRunningSendId) {
                       FSentSuccessCount = ACounters.Delivered;
                       FSentFailedCount = ACounters.Failed;
                       FRunningSendId = 0;
                     }
                     if (FProgress.HandleCompletion(ACompletion, ACounters))
                       emit StatusChanged();
                     UpdateActions();
                   });
  // Sets the initial enabled state before any editor change arrives.
  UpdateActions();
}

void TSendMessageCommands::FillMessageMenu(QMenu &AMenu) const
{
  AMenu.addActions({actNewMessage, actMessagePreview, actMessageSend, actStop});
  AMenu.addSeparator();
  AMenu.addAction(actSendAccount);
}

void TSendMessageCommands::UpdateActions()
{
  const TMessageEditorState state = FEditor.EditorState();
  const bool hasText = !state.Text.isEmpty();
  // Send needs a text and at least one recipient, and a title alone is not enough. With a title
  // but an empty text, only New message is enabled.
  actMessageSend->setEnabled(hasText && !FEditor.Recipients().isEmpty());
  actMessagePreview->setEnabled(hasText);
  actNewMessage->setEnabled(hasText || !state.Title.isEmpty());
  // Asked once is enough: the send is already ending.
  actStop->setEnabled(IsSending() && !FProgress.IsStopping());
}

void TSendMessageCommands::Stop()
{
  // The service is told first; the progress then switches to "Stopping…" and UpdateActions
  // disables Stop.
  FService.Stop();
  // Said at once: the deliveries under way may take seconds to finish.
  if (FProgress.Stop())
    emit StatusChanged();
  UpdateActions();
}

void TSendMessageCommands::Send()
{
  const QStringList names = FEditor.Recipients();
  // With no ticked recipient, nothing is sent and nothing is logged.
  if (names.isEmpty())
    return;
  try {
    StartSend(names, FEditor.RecipientsText());
  } catch (const std::exception &e) {
    // StartSend expands the variables before it changes any state, so a failure here only logs and
    // no send starts.
    LogError(LogCategory, u"The message variables could not be expanded: %s"_s, ExceptionMessage(e));
  }
}

std::int64_t TSendMessageCommands::SendToComputer(const QString &AComputerName)
{
  // The same rule that enables Send: a message needs a text.
  if (FEditor.EditorState().Text.isEmpty())
    throw EError(T(u"The message is empty"_s));
  try {
    // For the history, the recipients text is the single computer name.
    return StartSend({AComputerName}, AComputerName);
  } catch (const EMessageVariableException &e) {
    throw EError(T(u"The message variables could not be expanded"_s) + u": "_s + e.Message());
  }
}

std::int64_t TSendMessageCommands::StartSend(const QStringList &ANames, const QString &ARecipientsText)
{
  // Expansion can throw, so it comes before the counters are reset and before PrepareSend. A
  // failed attempt therefore leaves the previous send's counters readable.
  const TMessageEditorState state = FEditor.EditorState();
  const QString title = TMessageVariableParser::ParseVariables(state.Title);
  const QString text = TMessageVariableParser::ParseVariables(state.Text);
  const std::vector<TSendMessageJob> jobs = BuildSendJobs(ANames, title, text, state);
  // Until this send completes, SentSuccessCount and SentFailedCount read 0.
  FSentSuccessCount = 0;
  FSentFailedCount = 0;
  // Called just before the service starts the send, so changed options apply to this send.
  FEditor.PrepareSend();
  // The history keeps the message as typed, variables unexpanded.
  const TSentMessage asTyped{state.Title, state.Text, state.Type, ARecipientsText, QDateTime::currentDateTime()};
  FRunningSendId = FService.Send(jobs, &asTyped);
  // Now that IsSending is true, this enables Stop.
  UpdateActions();
  return FRunningSendId;
}

void TSendMessageCommands::Preview()
{
  const TMessageEditorState state = FEditor.EditorState();
  try {
    const QString title = TMessageVariableParser::ParseVariables(state.Title);
    const QString text = TMessageVariableParser::ParseVariables(state.Text);
    // Shows the expanded message in the user's own session with the same style and auto-close a
    // send would use. Nothing goes to the recipients, and errors appear in a warning box.
    SendMessageToCurrentSession(title, text, MsgTypeToStyle(state.Type),
                                AutoCloseSeconds(state.TimeoutEnabled, state.Timeout, state.TimeoutType));
  } catch (const std::exception &e) {
    QMessageBox::warning(FWindow, ApplicationTitle(), ExceptionMessage(e));
  }
}

void TSendMessageCommands::NewMessage()
{
  // No is the default button, so only an explicit Yes clears the message.
  if (QMessageBox::question(FWindow, ApplicationTitle(), T(u"All message properties will be cleared. Proceed?"_s),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  FEditor.ClearMessage();
}
