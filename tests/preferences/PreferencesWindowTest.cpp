// The preferences dialog opened from the main window: what OK changes is in
// effect at once, without a restart and before any send.

#include "app/PigeonpostForm.h"

#include "computerlist/ComputerListOptions.h"
#include "delivery/SendMessageOptions.h"
#include "logging/LoggingLogger.h"
#include "logging/LoggingManager.h"
#include "preferences/PreferencesDialog.h"
#include "preferences/PreferencesUi.h"
#include "support/ScriptedSessions.h"
#include "support/WaitFor.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The largest number of deliveries whose [t0, t1] intervals overlap.
int PeakConcurrentSends(const std::vector<QJsonObject> &ASends)
{
  std::vector<std::pair<qint64, int>> events;
  for (const auto &send : ASends) {
    events.emplace_back(send.value(u"t0"_s).toInteger(), +1);
    events.emplace_back(send.value(u"t1"_s).toInteger(), -1);
  }
  std::sort(events.begin(), events.end()); // an end at the same ms sorts before a start
  int now = 0, peak = 0;
  for (const auto &[time, delta] : events)
    peak = std::max(peak, now += delta);
  return peak;
}

// Runs the window's Preferences command: AEdit fills the fields, then OK.
void ChangePreferences(TPigeonpostForm &AForm, const std::function<void(TdlgOptions &)> &AEdit)
{
  QStringList errors;
  TPreferencesUi *preferences = AForm.findChild<TPreferencesUi *>();
  ASSERT_NE(preferences, nullptr);
  preferences->OnDialogCreated = [&](TdlgOptions &ADialog) {
    ADialog.ShowError = [&errors](QWidget *, const QString &AMessage) { errors << AMessage; };
    AEdit(ADialog);
    QTimer::singleShot(0, &ADialog, [&ADialog] { ADialog.accept(); });
  };
  EXPECT_TRUE(preferences->Execute());
  EXPECT_TRUE(errors.isEmpty()) << errors.join(u"; "_s).toStdString();
  preferences->OnDialogCreated = nullptr;
}

template <class W> W *Field(TdlgOptions &ADialog, const QString &AName)
{
  W *widget = ADialog.findChild<W *>(AName);
  EXPECT_NE(widget, nullptr) << AName.toStdString();
  return widget;
}

std::vector<QJsonObject> SendAll(TPigeonpostForm &AForm, TScriptedSessions &ASessions)
{
  const size_t before = ASessions.Calls(u"send"_s).size();
  AForm.actMessageSend->trigger();
  EXPECT_TRUE(WaitFor([&] { return !AForm.IsSending(); }, 60000));
  std::vector<QJsonObject> sends = ASessions.Calls(u"send"_s);
  sends.erase(sends.begin(), sends.begin() + qsizetype(std::min(before, sends.size())));
  return sends;
}

} // namespace

TEST(PreferencesWindow, OkTakesEffectAtOnce)
{
  TGeneralOptions general;
  general.CheckState = cstNone;
  TGeneralOptionsManager::GetInstance().ApplyOptions(general);
  TComputerListOptions list;
  list.CaptionStyle = csName;
  TComputerListManager::GetInstance()->ApplyOptions(list);
  TLoggingManager::GetInstance()->ApplyOptions(TLoggingOptions());

  TScriptedSessions sessions(400);
  TPigeonpostForm form(sessions.Backend());
  // The command sits in the File menu.
  const QMenu *file = form.menuBar()->actions().value(0)->menu();
  ASSERT_NE(file, nullptr);
  ASSERT_NE(form.findChild<TPreferencesUi *>(), nullptr);
  EXPECT_TRUE(file->actions().contains(form.actPreferences));
  EXPECT_TRUE(form.actPreferences->isEnabled());

  TComputerListController &controller = form.ComputerListController();
  controller.AddComputerObject(u"PC1"_s, u"Front desk"_s, nullptr);
  for (int i = 2; i <= 12; ++i)
    controller.AddComputerObject(u"PC%1"_s.arg(i), QString(), nullptr);
  form.actCheckAll->trigger();
  form.mMessage->setPlainText(u"Hello"_s);
  form.edComputerFilter->setText(u"Front"_s);
  QAbstractItemModel *model = controller.ItemModel();
  EXPECT_EQ(model->rowCount(), 0); // "PC1" as its caption does not match

  ChangePreferences(form, [](TdlgOptions &ADialog) {
    Field<QRadioButton>(ADialog, u"rbTcpConnect"_s)->setChecked(true);
    Field<QLineEdit>(ADialog, u"edDefaultTCPPort"_s)->setText(u"445"_s);
    Field<QLineEdit>(ADialog, u"edDefaultTimeout"_s)->setText(u"700"_s);
    Field<QLineEdit>(ADialog, u"edThreads"_s)->setText(u"2"_s);
    Field<QComboBox>(ADialog, u"cmbComputerCaptionStyle"_s)->setCurrentIndex(int(csDescription));
    Field<QLineEdit>(ADialog, u"edAutoUpdateInterval"_s)->setText(u"90"_s);
    Field<QComboBox>(ADialog, u"cmbMinLevel"_s)->setCurrentIndex(int(llDebug));
  });
  // Before any send: the send controller and the status checks have them.
  EXPECT_EQ(form.SendController().MaxThreads, 2);
  EXPECT_EQ(form.SendController().CheckState, cstTCPConnect);
  EXPECT_EQ(form.SendController().CheckTCPPort, 445);
  EXPECT_EQ(form.SendController().CheckTimeout, 700);
  EXPECT_EQ(controller.CheckState(), cstTCPConnect);
  EXPECT_EQ(controller.CheckTCPPort(), 445);
  EXPECT_EQ(controller.CheckTimeout(), 700);
  EXPECT_EQ(controller.AutoUpdateInterval(), 90000u);
  EXPECT_TRUE(controller.IsAutoUpdateTimerActive());
  EXPECT_EQ(GlobalLogger()->GetMinLevel(), llDebug);
  // The captions are drawn, and filtered, in the new style.
  ASSERT_EQ(model->rowCount(), 1);
  EXPECT_EQ(model->index(0, 0).data().toString(), u"Front desk"_s);
  form.edComputerFilter->clear();

  const std::vector<QJsonObject> two = SendAll(form, sessions);
  EXPECT_EQ(two.size(), 12u);
  EXPECT_EQ(PeakConcurrentSends(two), 2);

  ChangePreferences(form, [](TdlgOptions &ADialog) { Field<QLineEdit>(ADialog, u"edThreads"_s)->setText(u"6"_s); });
  EXPECT_EQ(form.SendController().MaxThreads, 6);
  const std::vector<QJsonObject> six = SendAll(form, sessions);
  EXPECT_EQ(six.size(), 12u);
  // Six workers on twelve 400 ms deliveries: well over two at once even on a loaded machine.
  EXPECT_GE(PeakConcurrentSends(six), 4);
  EXPECT_LE(PeakConcurrentSends(six), 6);

  TLoggingManager::GetInstance()->ApplyOptions(TLoggingOptions());
}
