#pragma once

#include "delivery/SendMessageJobBuilder.h"
#include "delivery/SendMessageProgress.h"

#include <QObject>
#include <QStringList>

#include <cstdint>

class QAction;
class QMenu;
class QWidget;
class TSendMessageService;

// What the send commands need of the message editor they act on.
class IMessageEditor
{
public:
  virtual ~IMessageEditor() = default;
  virtual TMessageEditorState EditorState() const = 0;
  // The computers the message goes to, in the list's order.
  virtual QStringList Recipients() const = 0;
  // The recipients as the window shows them, for the message history.
  virtual QString RecipientsText() const = 0;
  // Empties title and text, selects the first message type and switches auto-close off.
  virtual void ClearMessage() = 0;
  // Right before a send starts: options changed since the last send take effect.
  virtual void PrepareSend() = 0;
};

// The Message menu's commands: new, preview, send, stop and the sending
// account. Creates the actions, runs them through the send service and keeps
// them enabled as the editor and the running send allow. The window places
// them in its menus, tool bar and send button.
//
// A child of the window (language file entries address the actions as
// "<window>.<action name>"; questions and dialogs open over it). The window
// deletes it before the service and the editor go.
class TSendMessageCommands : public QObject
{
  Q_OBJECT

public:
  TSendMessageCommands(TSendMessageService &AService, IMessageEditor &AEditor, QWidget *AWindow);

  QAction *actNewMessage = nullptr;
  QAction *actMessagePreview = nullptr;
  QAction *actMessageSend = nullptr;
  QAction *actStop = nullptr;
  QAction *actSendAccount = nullptr;

  // The whole Message menu, in its groups.
  void FillMessageMenu(QMenu &AMenu) const;

  // Enables each action as the editor and the send allow. Runs by itself when
  // a send starts or ends; the window calls it when the editor or the
  // recipients change.
  void UpdateActions();

  // Sends the editor's message to one computer (a tool's target) as Send
  // does to the ticked ones: logged, recorded in the history, counted.
  // Raises EError when there is nothing to send (an empty message) or the
  // variables cannot be expanded. Returns the send's id.
  std::int64_t SendToComputer(const QString &AComputerName);

  // Whether a send started here has not completed yet.
  bool IsSending() const { return FRunningSendId != 0; }
  // The counters of the latest send started here, once it has completed.
  int SentSuccessCount() const { return FSentSuccessCount; }
  int SentFailedCount() const { return FSentFailedCount; }
  // What a status bar shows of the latest send of the service: its
  // progress, "Stopping…" once Stop is asked for, then its summary.
  QString StatusText() const { return FProgress.Text(); }

signals:
  // StatusText has changed.
  void StatusChanged();

private:
  void Send();
  // Expands the variables (raising on failure) and starts the send.
  std::int64_t StartSend(const QStringList &ANames, const QString &ARecipientsText);
  void Preview();
  void NewMessage();
  void Stop();

  TSendMessageService &FService;
  IMessageEditor &FEditor;
  QWidget *FWindow;
  std::int64_t FRunningSendId = 0;
  int FSentSuccessCount = 0;
  int FSentFailedCount = 0;
  TSendProgress FProgress;
};
