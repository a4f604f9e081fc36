/*
 * Reads two environment variables once the window is up and, for each one that is set, drives the
 * window's own commands. A send fills the editor and triggers the send action. A scan triggers
 * "Add computers from..." and fills the wizard's range from a zero-delay timer, which runs inside
 * the modal wizard's event loop. Each hook logs whether its command started.
 */
#include "app/AppTestHooks.h"

#include "app/PigeonpostForm.h"
#include "computerlist/ComputerListEditCommands.h"
#include "discovery/DiscoveryIPRangeFrame.h"
#include "discovery/DiscoveryWizard.h"
#include "logging/LoggingLogger.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
const QString LogCategory = u"Common"_s;

void StartSend(TPigeonpostForm &AWindow, const QString &AText)
{
  AWindow.mMessage->setPlainText(AText);
  // Disabled (nothing happens) while no computer is checked.
  AWindow.actMessageSend->trigger();
  if (AWindow.IsSending())
    LogInfo(LogCategory, u"Test hook: send to \"%s\" started"_s, AWindow.edTo->text());
  else
    LogWarning(LogCategory, u"Test hook: the send can't be started"_s);
}

void StartScan(TPigeonpostForm &AWindow, const QString &ARange)
{
  const QString start = ARange.section(u'-', 0, 0);
  const QString stop = ARange.section(u'-', 1);
  // The wizard is modal: it is filled from within its own event loop.
  QTimer::singleShot(0, &AWindow, [window = QPointer<TPigeonpostForm>(&AWindow), start, stop] {
    auto *wizard = window ? window->findChild<TdlgWizardComputerList *>() : nullptr;
    auto *frame = wizard ? qobject_cast<TIPRangeSourceFrame *>(wizard->CurrentFrame()) : nullptr;
    if (frame) {
      frame->edtStartIP->setText(start);
      frame->edtStopIP->setText(stop);
      wizard->btnNext->click();
    }
    // The start is judged by the wizard's current source running, not by the click.
    if (wizard && wizard->CurrentSource() && wizard->CurrentSource()->IsRunning())
      LogInfo(LogCategory, u"Test hook: scan of %s - %s started"_s, start, stop);
    else
      LogWarning(LogCategory, u"Test hook: the scan of %s - %s can't be started"_s, start, stop);
  });
  AWindow.ComputerListEditCommands()->actAddComputersFrom->trigger();
}
} // namespace

void RunWindowTestHooks(TPigeonpostForm &AWindow)
{
  if (const QString text = qEnvironmentVariable("PIGEONPOST_TEST_SEND"); !text.isEmpty())
    StartSend(AWindow, text);
  // Last: it returns only when the wizard closes.
  if (const QString range = qEnvironmentVariable("PIGEONPOST_TEST_SCAN"); !range.isEmpty())
    StartScan(AWindow, range);
}
