#include "app/PigeonpostForm.h"

#include "common/CommonIniSettingsStorage.h"
#include "common/CommonSettingsManager.h"
#include "app/PigeonpostFormOptions.h"
#include "common/CommonPaths.h"
#include "database/DatabaseConnection.h"
#include "database/DatabaseStatement.h"
#include "delivery/SendMessageCommands.h"
#include "history/MessageHistoryFrame.h"
#include "history/MessageHistoryModel.h"
#include "computerlist/ComputerListOptions.h"
#include "computerlist/ComputerListSerializers.h"
#include "computerlist/ComputerListTreeView.h"
#include "languages/LanguagesManager.h"
#include "languages/LanguagesMenuManager.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"
#include "logging/LoggingViewerFrame.h"
#include "support/QtPrinters.h"
#include "support/WaitFor.h"
#include "support/RecordingLogWriter.h"
#include "support/ScriptedSessions.h"
#include "delivery/SendMessageSession.h"
#include "platform/SessionApi.h"
#include "support/SetupSkip.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QMessageBox>
#include <QTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSemaphore>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The option groups the window reads start from their defaults in each test.
class PigeonpostFormTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    TMessageDefaultsManager::GetInstance().ApplyOptions(TMessageDefaults());
    TLayoutOptionsManager::GetInstance().ApplyOptions(TLayoutOptions());
    TGeneralOptions general;
    general.CheckState = cstNone;
    general.MaxThreads = 3;
    TGeneralOptionsManager::GetInstance().ApplyOptions(general);
  }
};

// Delivery that takes a while, so that a send is still running when the test acts.
TSendMessageBackend SlowBackend(std::shared_ptr<std::atomic<int>> ADelivered)
{
  TSendMessageBackend backend;
  backend.ResolveHostToIP = [](const QString &) { return u"127.0.0.1"_s; };
  backend.IsHostReachable = [](const QString &, int) { return true; };
  backend.IsPortOpen = [](const QString &, int, int) { return true; };
  backend.SendMessageToServer = [ADelivered](const TSendMessageJob &, const QString &) {
    QThread::msleep(150);
    ++*ADelivered;
  };
  return backend;
}

void FillAndTick(TPigeonpostForm &AForm, int ACount)
{
  for (int i = 1; i <= ACount; ++i)
    AForm.ComputerListController().AddComputerObject(u"PC%1"_s.arg(i), QString(), nullptr);
  AForm.actCheckAll->trigger();
  AForm.mMessage->setPlainText(u"Hello"_s);
}

// Answers the next question box with AButton once it is shown.
void AnswerNextQuestion(QMessageBox::StandardButton AButton)
{
  QTimer::singleShot(0, [AButton] {
    WaitFor([] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr; }, 5000);
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
      box->button(AButton)->click();
  });
}

} // namespace

// "New message" clears the editor only when the question is answered Yes.
TEST_F(PigeonpostFormTest, NewMessageAsksBeforeClearing)
{
  TPigeonpostForm form;
  form.edTitle->setText(u"Title"_s);
  form.mMessage->setPlainText(u"Text"_s);
  form.cmbMessageType->setCurrentIndex(2);
  form.cbTimeout->setChecked(true);
  ASSERT_TRUE(form.actNewMessage->isEnabled());

  AnswerNextQuestion(QMessageBox::No);
  form.actNewMessage->trigger();
  EXPECT_EQ(form.mMessage->toPlainText(), u"Text"_s);
  EXPECT_TRUE(form.cbTimeout->isChecked());

  AnswerNextQuestion(QMessageBox::Yes);
  form.actNewMessage->trigger();
  EXPECT_TRUE(form.mMessage->toPlainText().isEmpty());
  EXPECT_TRUE(form.edTitle->text().isEmpty());
  EXPECT_EQ(form.cmbMessageType->currentIndex(), 0);
  EXPECT_FALSE(form.cbTimeout->isChecked());
  EXPECT_FALSE(form.edTimeout->isEnabled());
  EXPECT_FALSE(form.actNewMessage->isEnabled());
  EXPECT_FALSE(form.actMessagePreview->isEnabled());
}

// Stop ends a running send: the summary says it was cancelled and the action is disabled again.
TEST_F(PigeonpostFormTest, StopCancelsRunningSend)
{
  TGeneralOptions general = TGeneralOptionsManager::GetInstance().GetOptions();
  general.MaxThreads = 1;
  TGeneralOptionsManager::GetInstance().ApplyOptions(general);
  auto delivered = std::make_shared<std::atomic<int>>(0);
  TPigeonpostForm form(SlowBackend(delivered));
  FillAndTick(form, 10);
  form.actMessageSend->trigger();
  ASSERT_TRUE(form.actStop->isEnabled());
  form.actStop->trigger();
  ASSERT_TRUE(WaitFor([&] { return !form.IsSending(); }));
  EXPECT_FALSE(form.actStop->isEnabled());
  EXPECT_LT(delivered->load(), 10);
  GlobalLogger()->WaitUntilIdle(5000);
  EXPECT_TRUE(WaitFor([&] { return form.LogView->PlainText().contains(u"Sending was cancelled. Sent: "_s); }))
    << form.LogView->PlainText().toStdString();
}

// A stop request while questions are open (one opened from another) answers
// none of them with Yes and still closes the window.
TEST_F(PigeonpostFormTest, StopRequestCancelsOpenQuestionsAndCloses)
{
  TPigeonpostForm form;
  form.show();
  QMessageBox::StandardButton outer = QMessageBox::Yes, inner = QMessageBox::Yes;
  QTimer::singleShot(0, &form, [&] {
    QTimer::singleShot(0, &form, [&] {
      QTimer::singleShot(0, &form, [&] { form.CloseForStopRequest(); });
      inner = QMessageBox::question(&form, u"Inner"_s, u"Inner?"_s, QMessageBox::Yes | QMessageBox::No);
    });
    outer = QMessageBox::question(&form, u"Outer"_s, u"Outer?"_s, QMessageBox::Yes | QMessageBox::No);
  });
  ASSERT_TRUE(WaitFor([&] { return !form.isVisible(); }));
  EXPECT_NE(inner, QMessageBox::Yes);
  EXPECT_NE(outer, QMessageBox::Yes);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Closing the window during a send stops it without waiting for the
// delivery under way; nothing of the send is logged afterwards.
TEST_F(PigeonpostFormTest, ClosingDuringSendStopsItWithoutWaiting)
{
  TGeneralOptions general = TGeneralOptionsManager::GetInstance().GetOptions();
  general.MaxThreads = 1;
  TGeneralOptionsManager::GetInstance().ApplyOptions(general);
  auto delivered = std::make_shared<std::atomic<int>>(0);
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto release = std::make_shared<QSemaphore>();
  TSendMessageBackend backend = SlowBackend(delivered);
  // A delivery that hangs in its call until released (at most 3 s).
  backend.SendMessageToServer = [delivered, started, release](const TSendMessageJob &, const QString &) {
    *started = true;
    release->tryAcquire(1, 3000);
    ++*delivered;
  };
  auto recorder = std::make_shared<TRecordingLogWriter>();
  {
    TPigeonpostForm form(backend);
    FillAndTick(form, 10);
    form.actMessageSend->trigger();
    ASSERT_TRUE(WaitFor([&] { return started->load(); }));
    // What the send logged before the window closed has reached its pane
    // (records with no writer attached would be kept for the next one).
    ASSERT_TRUE(GlobalLogger()->WaitUntilIdle(5000));
  }
  // The window has gone while its delivery is still in its call.
  EXPECT_EQ(delivered->load(), 0);
  GlobalLogger()->AddWriter(recorder);
  release->release();
  EXPECT_TRUE(WaitFor([&] { return delivered->load() == 1; }));
  QThread::msleep(300);
  QCoreApplication::processEvents();
  GlobalLogger()->WaitUntilIdle(5000);
  GlobalLogger()->RemoveWriter(recorder);
  // The stopped send started no further delivery and reported nothing.
  EXPECT_EQ(delivered->load(), 1);
  for (const TLogRecord &record : recorder->Records())
    EXPECT_NE(record.FCategory, u"SendMessage"_s) << record.ToString().toStdString();
}

// Three listed computers ticked and sent to through the scripted session
// interface: one delivered, one without any session, one unresolvable. The
// log pane shows each result line and the summary for this send.
TEST_F(PigeonpostFormTest, SendToTickedComputersLogsResultsAndSummary)
{
  // PC1 has an active console, PC2 no session at all, PC3 does not answer the check.
  QTemporaryDir dir;
  const QString scenarioPath = dir.filePath(u"scenario.json"_s);
  const QString recordPath = dir.filePath(u"record.jsonl"_s);
  {
    QFile scenario(scenarioPath);
    ASSERT_TRUE(scenario.open(QIODevice::WriteOnly));
    scenario.write(R"({"default": {"sessions": [{"id": 1, "station": "Console", "state": "Active", "accepts": true}]},
                       "servers": {"PC2": {"sessions": []}}})");
  }
  std::u16string error;
  std::unique_ptr<platform::ISessionApi> api =
    platform::CreateScriptedSessionApi(scenarioPath.toStdString(), recordPath.toStdString(), error);
  ASSERT_TRUE(error.empty()) << QString::fromStdU16String(error).toStdString();
  TSendMessageBackend backend;
  backend.ResolveHostToIP = [](const QString &) { return u"127.0.0.1"_s; };
  backend.IsHostReachable = [](const QString &AName, int) { return AName != u"PC3"_s; };
  backend.IsPortOpen = [](const QString &, int, int) { return true; };
  backend.SendMessageToServer = [api = api.get()](const TSendMessageJob &AJob, const QString &) {
    SendMessageToServer(*api, AJob.ComputerName, AJob.MessageTitle, AJob.MessageBody, AJob.MessageType,
                        AJob.MessageTimeOut, AJob.Scope);
  };
  TGeneralOptions general = TGeneralOptionsManager::GetInstance().GetOptions();
  general.CheckState = cstPing;
  TGeneralOptionsManager::GetInstance().ApplyOptions(general);
  TPigeonpostForm form(backend);
  TComputerListController &list = form.ComputerListController();
  for (const QString &name : {u"PC1"_s, u"PC2"_s, u"PC3"_s})
    list.AddComputerObject(name, QString(), nullptr);
  EXPECT_FALSE(form.actMessageSend->isEnabled());
  form.actCheckAll->trigger();
  EXPECT_EQ(form.edTo->text(), u"PC1, PC2, PC3"_s);
  form.edTitle->setText(u"Reboot"_s);
  form.mMessage->setPlainText(u"Save your work\nnow"_s);
  form.cbTimeout->setChecked(true);
  form.edTimeout->setValue(2);
  form.cmbTimeoutType->setCurrentIndex(1);
  ASSERT_TRUE(form.actMessageSend->isEnabled());

  form.actMessageSend->trigger();
  EXPECT_TRUE(form.actStop->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return !form.IsSending(); }));
  EXPECT_FALSE(form.actStop->isEnabled());
  EXPECT_EQ(form.SentSuccessCount(), 1);
  EXPECT_EQ(form.SentFailedCount(), 2);

  std::vector<QJsonObject> sends;
  {
    QFile record(recordPath);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    for (const QByteArray &line : record.readAll().split('\n'))
      if (QJsonDocument::fromJson(line).object().value(u"op"_s).toString() == u"send"_s)
        sends.push_back(QJsonDocument::fromJson(line).object());
  }
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].value(u"server"_s).toString(), u"PC1"_s);
  EXPECT_EQ(sends[0].value(u"timeout"_s).toInt(), 120);
  EXPECT_EQ(sends[0].value(u"text"_s).toString(), u"Save your work\r\nnow"_s);

  const QString expected[] = {
    u"Sending message to: PC1, PC2, PC3. Message: Reboot: Save your work now"_s,
    u"PC1: Message was sent successfully."_s,
    u"PC2: Message could not be sent. No active sessions"_s,
    u"PC3: Message could not be sent. Reason: The device is disconnected or powered off."_s,
    u"Message was sent to 1 of 3 recipients; 2 couldn't be reached."_s,
  };
  GlobalLogger()->WaitUntilIdle(5000);
  const bool allShown = WaitFor([&] {
    const QString log = form.LogView->PlainText();
    return std::all_of(std::begin(expected), std::end(expected), [&](const QString &s) { return log.contains(s); });
  });
  EXPECT_TRUE(allShown) << form.LogView->PlainText().toStdString();
  const QString log = form.LogView->PlainText();
  EXPECT_GT(log.indexOf(expected[4]), log.indexOf(expected[3]));

  // For looking at the window by eye: PIGEONPOST_SCREENSHOT=<png path>.
  if (const QString shot = qEnvironmentVariable("PIGEONPOST_SCREENSHOT"); !shot.isEmpty())
    form.grab().save(shot);
}

// The editor goes into the options file when the window closes and comes
// back from it in the next window: two lines of text, auto-close 2 minutes.
TEST_F(PigeonpostFormTest, MessageDefaultsSurviveRestart)
{
  QTemporaryDir dir;
  const QString iniPath = dir.filePath(u"options.ini"_s);
  {
    TPigeonpostForm form;
    form.edTitle->setText(u"Notice"_s);
    form.mMessage->setPlainText(u"First line\nSecond line"_s);
    form.cbTimeout->setChecked(true);
    form.edTimeout->setValue(2);
    form.cmbTimeoutType->setCurrentIndex(1);
    form.cmbMessageType->setCurrentIndex(2);
  }
  {
    TIniSettingsStorage storage(iniPath);
    TMessageDefaultsManager::GetInstance().SaveToStorage(storage);
    ASSERT_TRUE(storage.Flush());
  }

  QProcess python;
  python.start(u"python3"_s, {u"-c"_s, uR"(import configparser, sys
c = configparser.ConfigParser(delimiters=('=',), interpolation=None)
c.optionxform = str
c.read_file(open(sys.argv[1], encoding='utf-8-sig'))
d = c['Defaults']
print(d['DefaultMessageText'], d['MessageTimeout'], d['MessageTimeoutType'], d['MessageTimeoutEnabled'], sep='|'))"_s,
                              iniPath});
  ASSERT_TRUE(python.waitForFinished(30000));
  if (python.error() == QProcess::FailedToStart)
    PP_SKIP_UNLESS_SET_UP("python3 is not available");
  EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), u"First line{ENTER}Second line|2|1|1"_s)
    << python.readAllStandardError().toStdString();

  // The next start reads the file into fresh option groups.
  TMessageDefaultsManager::GetInstance().ApplyOptions(TMessageDefaults());
  {
    TIniSettingsStorage storage(iniPath);
    TMessageDefaultsManager::GetInstance().LoadFromStorage(storage);
  }
  TPigeonpostForm form;
  EXPECT_EQ(form.edTitle->text(), u"Notice"_s);
  EXPECT_EQ(form.mMessage->toPlainText(), u"First line\nSecond line"_s);
  EXPECT_EQ(form.EditorState().Text, u"First line\r\nSecond line"_s);
  EXPECT_TRUE(form.cbTimeout->isChecked());
  EXPECT_TRUE(form.edTimeout->isEnabled());
  EXPECT_EQ(form.edTimeout->value(), 2);
  EXPECT_EQ(form.cmbTimeoutType->currentIndex(), 1);
  EXPECT_EQ(form.cmbMessageType->currentIndex(), 2);
  EXPECT_EQ(
    AutoCloseSeconds(form.EditorState().TimeoutEnabled, form.EditorState().Timeout, form.EditorState().TimeoutType),
    120u);
}

// The periodic status check follows the list options from the start and on every change.
TEST_F(PigeonpostFormTest, PeriodicStatusCheckFollowsTheListOptions)
{
  TComputerListManager &manager = *TComputerListManager::GetInstance();
  const TComputerListOptions saved = manager.Options();
  TComputerListOptions options = saved;
  options.AutoUpdateEnabled = true;
  options.AutoUpdateInterval = 45000;
  manager.ApplyOptions(options);
  {
    TPigeonpostForm form;
    const TComputerListController &list = form.ComputerListController();
    EXPECT_TRUE(list.IsAutoUpdateEnabled());
    EXPECT_EQ(list.AutoUpdateInterval(), 45000u);
    EXPECT_TRUE(list.IsAutoUpdateTimerActive());
    options.AutoUpdateEnabled = false;
    manager.ApplyOptions(options);
    EXPECT_FALSE(list.IsAutoUpdateTimerActive());
    options.AutoUpdateEnabled = true;
    options.AutoUpdateInterval = 20000;
    manager.ApplyOptions(options);
    EXPECT_EQ(list.AutoUpdateInterval(), 20000u);
    EXPECT_TRUE(list.IsAutoUpdateTimerActive());
  }
  manager.ApplyOptions(saved);
}

// The shipped German language file reaches the main window's own entries.
TEST_F(PigeonpostFormTest, GermanLanguageFileTranslatesTheWindow)
{
  TLangChanger::Instance().SetLangFile(QStringLiteral(PP_SOURCE_DIR "/data/languages/German.lng"));
  {
    TPigeonpostForm form;
    EXPECT_STREQ(form.metaObject()->className(), "TPigeonpostForm");
    EXPECT_EQ(form.actMessageSend->text().remove(u'&'), u"Nachricht senden"_s);
    EXPECT_EQ(form.actMessageSend->toolTip(), u"Die Nachricht an die ausgewählten Computer senden"_s);
    EXPECT_EQ(form.cmbTimeoutType->itemText(0), u"Sekunden"_s);
    EXPECT_EQ(form.cmbTimeoutType->itemText(2), u"Stunden"_s);
    // Qt's standard buttons too.
    QMessageBox box(QMessageBox::Question, u"T"_s, u"Q"_s, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), u"&Ja"_s);
    EXPECT_EQ(box.button(QMessageBox::No)->text(), u"&Nein"_s);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), u"Abbrechen"_s);
  }
  TLangChanger::Instance().SetLangFile(QString());
}

// The Language menu switches the open window: menus, actions, tabs, the
// drop-downs (selection kept) and the file's own entries; the choice is in
// options.ini at once.
TEST_F(PigeonpostFormTest, LanguageMenuRetranslatesTheOpenWindow)
{
  QTemporaryDir dir;
  const QString optionsFile = dir.filePath(u"options.ini"_s);
  TSettingsManager::GetInstance().Initialize(std::make_shared<TIniSettingsStorage>(optionsFile));
  TLanguageManager::GetInstance().Initialize(QStringLiteral(PP_SOURCE_DIR "/data/languages"));
  {
    TPigeonpostForm form;
    form.show();
    form.cmbMessageType->setCurrentIndex(2);
    form.cmbSendScope->setCurrentIndex(1);
    auto *languageMenu = form.findChild<QMenu *>(u"miLanguage"_s);
    ASSERT_NE(languageMenu, nullptr);
    auto *manager = form.findChild<TLanguageMenuManager *>();
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(manager->HasLanguage(u"German"_s));
    const QString englishType = form.cmbMessageType->currentText();

    manager->FindMenuItemByLanguage(u"German"_s)->trigger();
    EXPECT_EQ(TIniSettingsStorage(optionsFile).ReadString(u"Defaults"_s, u"DefaultLang"_s, QString()), u"German"_s);
    // Without the menus' Alt letters.
    EXPECT_EQ(form.menuBar()->actions().first()->text().remove(u'&'), u"Datei"_s);
    EXPECT_EQ(languageMenu->title().remove(u'&'), u"Sprache"_s);
    EXPECT_EQ(form.actNewMessage->text().remove(u'&'), u"Neue Nachricht"_s);
    EXPECT_EQ(form.actMessageSend->toolTip(), u"Die Nachricht an die ausgewählten Computer senden"_s);
    EXPECT_EQ(form.pcInfo->tabText(0), u"Anwendungsprotokoll"_s);
    EXPECT_EQ(form.edTitle->placeholderText(), u"Titel"_s);
    EXPECT_EQ(form.cmbTimeoutType->itemText(0), u"Sekunden"_s);
    EXPECT_EQ(form.findChild<QLabel *>(u"lblSendScope"_s)->text(), u"Sitzungen:"_s);
    EXPECT_EQ(form.cmbMessageType->currentIndex(), 2);
    EXPECT_NE(form.cmbMessageType->currentText(), englishType);
    EXPECT_EQ(form.cmbSendScope->currentIndex(), 1);
    EXPECT_EQ(form.cmbSendScope->currentText(), u"Aktive"_s);

    manager->FindMenuItemByLanguage(u"English"_s)->trigger();
    EXPECT_EQ(form.menuBar()->actions().first()->text().remove(u'&'), u"File"_s);
    EXPECT_EQ(form.actNewMessage->text().remove(u'&'), u"New message"_s);
    EXPECT_EQ(form.actMessageSend->toolTip(), u"Send message"_s);
    EXPECT_EQ(form.cmbTimeoutType->itemText(0), u"seconds"_s);
    EXPECT_EQ(form.cmbMessageType->currentText(), englishType);
    EXPECT_EQ(form.cmbSendScope->currentText(), u"Active"_s);
  }
  TLanguageManager::ReleaseInstance();
  TSettingsManager::ReleaseInstance();
  TLangChanger::Instance().SetLangFile(QString());
}

// The list commands follow the list: "Delete all" asks first and empties it.
TEST_F(PigeonpostFormTest, DeleteAllAsksAndListActionsFollowTheList)
{
  TPigeonpostForm form;
  EXPECT_FALSE(form.actDeleteAll->isEnabled());
  FillAndTick(form, 3);
  EXPECT_TRUE(form.actDeleteAll->isEnabled());
  EXPECT_TRUE(form.actComputerUpdate->isEnabled());
  EXPECT_TRUE(form.actComputerListSave->isEnabled()); // adding computers modified the list
  EXPECT_EQ(form.edTo->text(), u"PC1, PC2, PC3"_s);

  AnswerNextQuestion(QMessageBox::No);
  form.actDeleteAll->trigger();
  EXPECT_TRUE(form.ComputerListController().HasItems());

  AnswerNextQuestion(QMessageBox::Yes);
  form.actDeleteAll->trigger();
  EXPECT_FALSE(form.ComputerListController().HasItems());
  EXPECT_TRUE(form.edTo->text().isEmpty());
  EXPECT_FALSE(form.actDeleteAll->isEnabled());
  EXPECT_FALSE(form.actExpandAll->isEnabled());
}

// A damaged default list is said in a message box, not only in the log; the list stays empty.
TEST_F(PigeonpostFormTest, DamagedDefaultListIsShownInAMessage)
{
  RegisterComputerListSerializers();
  QTemporaryDir dir;
  const QString file = dir.filePath(u"damaged.json"_s);
  QFile damaged(file);
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write(R"({"type": "computerList", "items": [)");
  damaged.close();
  const QString previous = TComputerListManager::GetInstance()->DefaultHostsFile();
  TComputerListManager::GetInstance()->SetDefaultHostsFile(file);
  // The box comes from a timer of the window's; this one closes it when it is up.
  QString shown;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, &closer, [&shown] {
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
      shown = box->text();
      box->button(QMessageBox::Ok)->click();
    }
  });
  closer.start(20);
  {
    TPigeonpostForm form;
    EXPECT_TRUE(WaitFor([&] { return !shown.isEmpty(); }));
    EXPECT_FALSE(form.ComputerListController().HasItems());
  }
  TComputerListManager::GetInstance()->SetDefaultHostsFile(previous);
  EXPECT_TRUE(shown.startsWith(u"Couldn't load the computer list "_s + file + u": "_s)) << shown.toStdString();
  EXPECT_TRUE(shown.contains(u"Invalid JSON format"_s)) << shown.toStdString();

  // A folder where the list should be: said the same way, never skipped in silence.
  const QString folder = dir.filePath(u"folder.json"_s);
  ASSERT_TRUE(QDir().mkdir(folder));
  TComputerListManager::GetInstance()->SetDefaultHostsFile(folder);
  shown.clear();
  {
    TPigeonpostForm form;
    EXPECT_TRUE(WaitFor([&] { return !shown.isEmpty(); }));
    EXPECT_FALSE(form.ComputerListController().HasItems());
  }
  TComputerListManager::GetInstance()->SetDefaultHostsFile(previous);
  EXPECT_EQ(shown, u"Couldn't load the computer list "_s + folder + u": It is not a regular file"_s);
}

// A stop request with unsaved list changes waits for no answer: the changes
// go to a copy in the data folder (the user's file stays as it was), and the
// next start says where. A stop without changes leaves no copy.
TEST_F(PigeonpostFormTest, StopRequestKeepsUnsavedListChangesInACopy)
{
  RegisterComputerListSerializers();
  QTemporaryDir dir;
  const TProgramPaths savedPaths = ProgramPaths();
  TProgramPaths paths = savedPaths;
  paths.DataDir = dir.filePath(u"data/"_s);
  SetProgramPaths(paths);
  const ISettingsStoragePtr savedStorage = TSettingsManager::GetInstance().Storage();
  auto storage = std::make_shared<TIniSettingsStorage>(dir.filePath(u"options.ini"_s));
  TSettingsManager::GetInstance().Initialize(storage);
  const QString previousList = TComputerListManager::GetInstance()->DefaultHostsFile();
  const QString listFile = dir.filePath(u"list.json"_s);
  {
    TComputerList list;
    list.AddChild(std::make_unique<TComputerObject>(u"PC1"_s));
    TComputerListSerializerFactory::CreateSerializerByExtension(listFile)->SaveToFile(&list, listFile, true);
  }
  const auto bytesOf = [](const QString &AFile) {
    QFile file(AFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  const QByteArray listBytes = bytesOf(listFile);
  TComputerListManager::GetInstance()->SetDefaultHostsFile(listFile);
  // Any box that shows is recorded and closed, so that a question fails the test instead of hanging it.
  QStringList shown;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, &closer, [&shown] {
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
      shown << box->text();
      box->reject();
    }
  });
  closer.start(20);
  const auto copies = [&] { return QDir(paths.DataDir).entryList({u"Unsaved computer list *"_s}, QDir::Files); };

  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "changed" : "unchanged");
    TPigeonpostForm form;
    form.show();
    ASSERT_EQ(form.ComputerListController().ComputerList()->ChildCount(), 1);
    if (changed)
      form.ComputerListController().AddComputerObject(u"PC2"_s, QString(), nullptr);
    form.CloseForStopRequest();
    EXPECT_TRUE(WaitFor([&] { return !form.isVisible(); }));
    EXPECT_EQ(shown, QStringList());
    EXPECT_EQ(bytesOf(listFile), listBytes);
    EXPECT_EQ(copies().size(), changed ? 1 : 0);
  }
  ASSERT_EQ(copies().size(), 1);
  const QString copy = QDir(paths.DataDir).filePath(copies().at(0));
  EXPECT_TRUE(copy.endsWith(u".json"_s));
  TComputerList kept;
  TComputerListSerializerFactory::CreateSerializerByExtension(copy)->LoadFromFile(&kept, copy, true);
  ASSERT_EQ(kept.ChildCount(), 2);
  EXPECT_EQ(kept.GetChild(1)->Name(), u"PC2"_s);

  // The next start says it once.
  for (int start = 0; start < 2; ++start) {
    TPigeonpostForm form;
    form.show();
    WaitFor([&] { return !shown.isEmpty(); }, start == 0 ? 5000 : 300);
  }
  EXPECT_EQ(shown, QStringList{u"The computer list had unsaved changes when the program was stopped. They were "
                               "saved to "_s +
                               copy});
  closer.stop();
  TComputerListManager::GetInstance()->SetDefaultHostsFile(previousList);
  TSettingsManager::GetInstance().Initialize(savedStorage);
  SetProgramPaths(savedPaths);
}

// The log pane opens with what was logged before the window (start-up), once,
// although another writer (the log file's, in the program) took it already.
TEST_F(PigeonpostFormTest, LogPaneShowsWhatStartUpLogged)
{
  auto file = std::make_shared<TRecordingLogWriter>();
  GlobalLogger()->AddWriter(file);
  const QString marker = u"Logged before the window: %1"_s.arg(QCoreApplication::applicationPid());
  LogWarning(u"Startup"_s, marker);
  ASSERT_TRUE(GlobalLogger()->WaitUntilIdle(5000));
  {
    TPigeonpostForm form;
    EXPECT_TRUE(WaitFor([&] { return form.LogView->PlainText().contains(marker); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(form.LogView->PlainText().count(marker), 1);
  }
  GlobalLogger()->RemoveWriter(file);
}

// A send from the window is recorded as typed (title and text before their
// variables are expanded, the recipients field's text) in the table and
// in the History tab; "Reuse message" puts it back into the editor.
TEST_F(PigeonpostFormTest, WindowSendIsRecordedInTheHistoryAsTyped)
{
  QTemporaryDir dir;
  const TProgramPaths saved = ProgramPaths();
  TProgramPaths paths = saved;
  paths.DatabaseFile = dir.filePath(u"database.sqlite"_s);
  SetProgramPaths(paths);
  {
    auto delivered = std::make_shared<std::atomic<int>>(0);
    TPigeonpostForm form(SlowBackend(delivered));
    FillAndTick(form, 2);
    form.edTitle->setText(u"%date% notice"_s);
    form.mMessage->setPlainText(u"Line %username%\nbye"_s);
    form.cmbMessageType->setCurrentIndex(3);
    form.actMessageSend->trigger();
    ASSERT_TRUE(WaitFor([&] { return !form.IsSending(); }));

    TMessageHistoryFrame *history = form.MessageHistoryFrame();
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(history->ErrorText().isEmpty()) << history->ErrorText().toStdString();
    ASSERT_EQ(history->Model()->rowCount(), 1);
    const TMessageHistoryItem *item = history->Model()->Item(0);
    EXPECT_EQ(item->MessageTitle, u"%date% notice"_s);
    EXPECT_EQ(item->MessageText, u"Line %username%\r\nbye"_s);
    EXPECT_EQ(item->MessageAdresses, u"PC1, PC2"_s);

    form.edTitle->clear();
    form.mMessage->clear();
    history->lvHistory->selectionModel()->select(history->lvHistory->model()->index(0, 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    history->actMessageHistoryReuse->trigger();
    EXPECT_EQ(form.edTitle->text(), u"%date% notice"_s);
    EXPECT_EQ(form.mMessage->toPlainText(), u"Line %username%\nbye"_s);
    EXPECT_EQ(form.cmbMessageType->currentIndex(), 3);
  }
  SetProgramPaths(saved);
  TDatabaseConnection db(dir.filePath(u"database.sqlite"_s));
  TDatabaseStatement row(db, u"SELECT type, text, title, adresses FROM message_history"_s);
  ASSERT_TRUE(row.Step());
  EXPECT_EQ(row.ColumnInt64(0), 3);
  EXPECT_EQ(row.ColumnText(1), u"Line %username%\r\nbye"_s);
  EXPECT_EQ(row.ColumnText(2), u"%date% notice"_s);
  EXPECT_EQ(row.ColumnText(3), u"PC1, PC2"_s);
  EXPECT_FALSE(row.Step());
}

// The status bar through two sends against the scripted session stand-in
// (each delivery takes a while, one worker): the progress after every
// result, the summary and where the details are; then "Stopping…" the moment
// Stop is asked for, kept until the send has ended. The History tab and the
// database show how each send ended.
TEST_F(PigeonpostFormTest, StatusBarFollowsTheSendAndTheHistoryKeepsItsOutcome)
{
  QTemporaryDir dir;
  const TProgramPaths saved = ProgramPaths();
  TProgramPaths paths = saved;
  paths.DatabaseFile = dir.filePath(u"database.sqlite"_s);
  SetProgramPaths(paths);
  TGeneralOptions general = TGeneralOptionsManager::GetInstance().GetOptions();
  general.CheckState = cstPing;
  general.MaxThreads = 1;
  TGeneralOptionsManager::GetInstance().ApplyOptions(general);
  TScriptedSessions sessions(250);
  {
    TPigeonpostForm form(sessions.Backend({u"PC3"_s}));
    form.show();
    ASSERT_TRUE(form.statusBar()->isAncestorOf(form.lblSendStatus));
    QStringList shown;
    QObject::connect(&form.SendCommands(), &TSendMessageCommands::StatusChanged, &form,
                     [&] { shown << form.lblSendStatus->text(); });
    FillAndTick(form, 4);
    form.actMessageSend->trigger();
    ASSERT_TRUE(WaitFor([&] { return !form.IsSending(); }));
    const QString summary = u"Message was sent to 3 of 4 recipients; 1 couldn't be reached. Details are in the "
                            "application log."_s;
    EXPECT_EQ(shown, (QStringList{u"Sending: 0 of 4"_s, u"Sending: 1 of 4"_s, u"Sending: 2 of 4"_s,
                                  u"Sending: 3 of 4, 1 failed"_s, u"Sending: 4 of 4, 1 failed"_s, summary}));
    EXPECT_EQ(form.lblSendStatus->toolTip(), summary);

    shown.clear();
    form.ComputerListController().AddComputerObject(u"PC5"_s, QString(), nullptr);
    form.ComputerListController().AddComputerObject(u"PC6"_s, QString(), nullptr);
    form.actCheckAll->trigger();
    form.actMessageSend->trigger();
    ASSERT_TRUE(WaitFor([&] { return form.lblSendStatus->text() == u"Sending: 1 of 6"_s; }));
    form.actStop->trigger();
    // Before any event is handled: PC2's delivery is still in its call.
    EXPECT_EQ(form.lblSendStatus->text(), u"Stopping…"_s);
    EXPECT_FALSE(form.actStop->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !form.IsSending(); }));
    const int sent = form.SentSuccessCount();
    EXPECT_GE(sent, 1);
    EXPECT_LT(sent, 6);
    EXPECT_EQ(shown, (QStringList{u"Sending: 0 of 6"_s, u"Sending: 1 of 6"_s, u"Stopping…"_s,
                                  u"Sending was cancelled. Sent: %1, failed: 0. Details are in the application "
                                  "log."_s.arg(sent)}));

    const TMessageHistoryModel &history = *form.MessageHistoryFrame()->Model();
    ASSERT_EQ(history.rowCount(), 2);
    EXPECT_EQ(history.CellText(0, TMessageHistoryModel::colResult), u"Cancelled, %1 of 6 sent"_s.arg(sent));
    EXPECT_EQ(history.CellText(1, TMessageHistoryModel::colResult), u"1 of 4 failed"_s);
  }
  SetProgramPaths(saved);
  TGeneralOptionsManager::GetInstance().ApplyOptions(TGeneralOptions());
  TDatabaseConnection db(dir.filePath(u"database.sqlite"_s));
  TDatabaseStatement rows(db, u"SELECT outcome, delivered, failed, total FROM message_history_outcome "
                              "ORDER BY history_id"_s);
  ASSERT_TRUE(rows.Step());
  EXPECT_EQ(rows.ColumnInt64(0), soFailed);
  EXPECT_EQ(rows.ColumnInt64(1), 3);
  EXPECT_EQ(rows.ColumnInt64(2), 1);
  EXPECT_EQ(rows.ColumnInt64(3), 4);
  ASSERT_TRUE(rows.Step());
  EXPECT_EQ(rows.ColumnInt64(0), soCancelled);
  EXPECT_EQ(rows.ColumnInt64(3), 6);
  EXPECT_FALSE(rows.Step());
}

// After a stop that kept unsaved list changes, the next start with an empty
// list shows where they went first; the question about the empty list comes
// only once that notice is closed, and only if the list is still empty.
TEST_F(PigeonpostFormTest, StartupNoticeComesBeforeTheEmptyListQuestion)
{
  QTemporaryDir dir;
  const ISettingsStoragePtr savedStorage = TSettingsManager::GetInstance().Storage();
  auto storage = std::make_shared<TIniSettingsStorage>(dir.filePath(u"options.ini"_s));
  TSettingsManager::GetInstance().Initialize(storage);
  const QString previousList = TComputerListManager::GetInstance()->DefaultHostsFile();
  TComputerListManager::GetInstance()->SetDefaultHostsFile(QString());
  const QString copy = dir.filePath(u"Unsaved computer list 1.json"_s);
  const QString notice =
    u"The computer list had unsaved changes when the program was stopped. They were saved to "_s + copy;

  for (const bool filledMeanwhile : {false, true}) {
    SCOPED_TRACE(filledMeanwhile ? "filled while the notice shows" : "still empty");
    storage->WriteString(u"Defaults"_s, u"UnsavedListCopy"_s, copy);
    QStringList events;
    TPigeonpostForm *window = nullptr;
    // The notice stays up a while, long enough for a question to come over it.
    QDeadlineTimer noticeUntil;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &closer, [&] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      if (!box)
        return;
      if (!events.contains(box->text())) {
        events << box->text();
        noticeUntil.setRemainingTime(600);
        if (filledMeanwhile && window)
          window->ComputerListController().AddComputerObject(u"PC1"_s, QString(), nullptr);
      }
      if (noticeUntil.hasExpired())
        box->accept();
    });
    closer.start(20);
    {
      TPigeonpostForm form;
      window = &form;
      form.AskAddComputers = [&events](QWidget *, const QString &AText) {
        events << (QApplication::activeModalWidget() ? u"over a box: "_s : QString()) + AText;
        return false;
      };
      form.show();
      WaitFor([&] { return events.size() == (filledMeanwhile ? 1 : 2); }, 5000);
      QTest::qWait(300);
      form.ComputerListController().SetModified(false);
      window = nullptr;
    }
    closer.stop();
    QStringList expected{notice};
    if (!filledMeanwhile)
      expected << u"Computer list is empty. Add computers from another source?"_s;
    EXPECT_EQ(events, expected);
  }
  TComputerListManager::GetInstance()->SetDefaultHostsFile(previousList);
  TSettingsManager::GetInstance().Initialize(savedStorage);
}
