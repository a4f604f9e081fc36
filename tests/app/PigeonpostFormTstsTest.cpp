// The main window sending through the Linux session interface, end to end:
// the program's start-up with an options file and a computer list in a
// temporary data folder, the fake terminal servers of both interface
// generations (tsts_testbed.py), the helper, and what a user does in the
// window. The fakes' records and the window's log pane show what happened.
#include "app/AppStartup.h"
#include "app/PigeonpostForm.h"

#include "common/CommonProgramInfo.h"
#include "common/CommonSecrets.h"
#include "delivery/SendMessageAccount.h"
#include "fakes/FakeSecretProtection.h"
#include "computerlist/ComputerListTreeView.h"
#include "logging/LoggingLogger.h"
#include "logging/LoggingViewerFrame.h"
#include "support/QtPrinters.h"
#include "support/WaitFor.h"
#include "tsts/TstsTestBed.h"
#include "support/SetupSkip.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

using namespace Qt::StringLiterals;

namespace {

// Moves the calling thread into the client namespace of the test bed and
// back. The window's own network traffic (the reachability check, the list's
// status update) must reach the fakes and nothing else: outside the
// namespace the test addresses would follow the default route. Threads
// started afterwards from this one (the send workers) inherit the namespace.
class TNetNamespaceSwitch
{
public:
  bool Enter(const std::string &AName)
  {
    FHome = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = open(("/var/run/netns/" + AName).c_str(), O_RDONLY | O_CLOEXEC);
    const bool entered = FHome >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
    if (target >= 0)
      close(target);
    return entered;
  }
  void Leave()
  {
    if (FHome < 0)
      return;
    [[maybe_unused]] const int rc = setns(FHome, CLONE_NEWNET);
    close(FHome);
    FHome = -1;
  }

private:
  int FHome = -1;
};

// The calls a fake recorded in which a message was handed to a session.
std::vector<QJsonObject> Shown(const std::string &ARecord)
{
  std::vector<QJsonObject> sends;
  for (const QByteArray &line : QByteArray::fromStdString(ARecord).split('\n')) {
    const QJsonObject call = QJsonDocument::fromJson(line).object();
    const QString op = call.value(u"op"_s).toString();
    if (op == u"ShowMessageBox"_s || op == u"WinStationSendMessage"_s)
      sends.push_back(call);
  }
  return sends;
}

class PigeonpostFormTstsTest : public ::testing::Test
{
protected:
  static inline TTstsTestBed *GBed = nullptr;
  static inline TNetNamespaceSwitch GNamespace;
  static inline std::string GEnterError;

  static void SetUpTestSuite()
  {
    // 2: the newer interface, 3: the older one, 4: a server without sessions.
    GBed = new TTstsTestBed("lsm:2 legacy:3 lsm0:4");
    if (!GBed->SkipReason.empty())
      return;
    setenv("PIGEONPOST_TSTS_HELPER", GBed->Helper().c_str(), 1);
    // The account comes from the options file (the sending account), not
    // from a credentials file.
    unsetenv("PIGEONPOST_TSTS_CREDENTIALS");
    setenv("PIGEONPOST_TSTS_TIMEOUT", "8", 1);
    std::smatch m;
    const std::string state = TTstsTestBed::ReadText(GBed->Dir / "state.json");
    if (!std::regex_search(state, m, std::regex("\"cli\": \"(\\w+)\"")) || !GNamespace.Enter(m[1]))
      GEnterError = "could not enter the client namespace: " + state;
  }
  static void TearDownTestSuite()
  {
    GNamespace.Leave();
    delete GBed;
    GBed = nullptr;
  }
  void SetUp() override
  {
    if (!GBed->SkipReason.empty())
      PP_SKIP_UNLESS_SET_UP(GBed->SkipReason);
    ASSERT_TRUE(GEnterError.empty()) << GEnterError;
  }

  QString Host(int AHost) const { return QString::fromStdString(GBed->Address(AHost)); }
};

} // namespace

TEST_F(PigeonpostFormTstsTest, SendFromTheWindowReachesBothGenerations)
{
  // The data folder as a first start would find it: the options file names
  // the computer list, checks port 445 and leaves the rest to the defaults.
  // The password is sealed and opened by a stand-in protection: the test
  // machine's own secret store is none of the window's business here.
  SetSecretProtection(std::make_shared<TFakeSecretProtection>());
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  struct TDataHome
  {
    QByteArray Old = qgetenv("XDG_DATA_HOME");
    ~TDataHome() { Old.isNull() ? void(qunsetenv("XDG_DATA_HOME")) : void(qputenv("XDG_DATA_HOME", Old)); }
  } restoreDataHome;
  qputenv("XDG_DATA_HOME", home.path().toUtf8());
  const QString dataDir = home.filePath(CompanyName() + u'/' + ProductName());
  ASSERT_TRUE(QDir().mkpath(dataDir));
  const QString listFile = dataDir + u"/office.txt"_s;
  {
    QFile list(listFile);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write((Host(2) + u"|newer\r\n"_s + Host(3) + u"|older\r\n"_s + Host(4) + u"|nobody logged on\r\n"_s).toUtf8());
    QFile options(dataDir + u"/options.ini"_s);
    ASSERT_TRUE(options.open(QIODevice::WriteOnly));
    // The sending account as the dialog stores it: the password sealed.
    const TSendAccount account = EditSendAccount({}, u"TESTDOM\\admin"_s, QString(), u"Pa55word!"_s, false);
    options.write((u"[Defaults]\r\nDefaultCheckState=2\r\nDefaultTCPPort=445\r\nDefaultTimeout=2000\r\n"
                   u"DefaultHostsFile="_s +
                   listFile + u"\r\n"_s + u"[SendAccount]\r\nUser="_s + account.User + u"\r\nDomain="_s +
                   account.Domain + u"\r\nPassword="_s + account.SealedPassword + u"\r\n"_s)
                    .toUtf8());
  }
  StartProgram({u"pigeonpost"_s});

  {
    TPigeonpostForm window;
    window.show();
    QAbstractItemModel *model = window.vstComputerList->model();
    ASSERT_EQ(model->rowCount(), 3);
    // Ticked in the list as a click on each box does.
    for (int row = 0; row < model->rowCount(); ++row)
      ASSERT_TRUE(model->setData(model->index(row, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(window.edTo->text(), Host(2) + u", "_s + Host(3) + u", "_s + Host(4));

    window.edTitle->setText(u"Fire drill"_s);
    window.mMessage->setPlainText(u"Leave by the stairs.\nMeet in the car park."_s);
    window.cmbMessageType->setCurrentIndex(window.cmbMessageType->findText(u"Info"_s));
    window.cbTimeout->setChecked(true);
    window.edTimeout->setValue(10);
    window.cmbTimeoutType->setCurrentIndex(window.cmbTimeoutType->findText(u"seconds"_s));
    ASSERT_TRUE(window.btnSend->isEnabled());

    window.btnSend->click();
    EXPECT_TRUE(window.IsSending());
    ASSERT_TRUE(WaitFor([&] { return !window.IsSending(); }, 90000)) << window.LogView->PlainText().toStdString();
    EXPECT_EQ(window.SentSuccessCount(), 2);
    EXPECT_EQ(window.SentFailedCount(), 1);
    EXPECT_TRUE(window.btnSend->isEnabled());
    EXPECT_TRUE(window.actMessageSend->isEnabled());
    EXPECT_FALSE(window.actStop->isEnabled());

    // Every session the default scope (all sessions) covers, on both
    // generations; the listener refuses, as on Windows, without failing the send.
    for (int host : {2, 3}) {
      const std::vector<QJsonObject> sends = Shown(GBed->Record(host));
      std::vector<int> sessions;
      for (const QJsonObject &s : sends) {
        sessions.push_back(s.value(u"session"_s).toInt());
        EXPECT_EQ(s.value(u"title"_s).toString(), u"Fire drill"_s);
        EXPECT_EQ(s.value(u"text"_s).toString(), u"Leave by the stairs.\r\nMeet in the car park."_s);
        EXPECT_EQ(s.value(u"style"_s).toInt(), 0x40);
        EXPECT_EQ(s.value(u"timeout"_s).toInt(), 10);
        EXPECT_TRUE(s.value(u"doNotWait"_s).toBool());
      }
      EXPECT_EQ(sessions, (std::vector<int>{0, 1, 2, 3, 65536})) << GBed->Record(host);
      // Sealed calls, logged on with the stored account.
      bool sealed = false, loggedOn = false;
      for (const QByteArray &line : QByteArray::fromStdString(GBed->Record(host)).split('\n')) {
        const QJsonObject call = QJsonDocument::fromJson(line).object();
        const QString op = call.value(u"op"_s).toString();
        if (op == u"Bind"_s) {
          EXPECT_EQ(call.value(u"authLevel"_s).toInt(), 6) << line.toStdString();
          sealed = true;
        } else if (op == u"Authenticate"_s) {
          EXPECT_EQ(call.value(u"user"_s).toString(), u"admin"_s);
          EXPECT_EQ(call.value(u"domain"_s).toString(), u"TESTDOM"_s);
          loggedOn |= call.value(u"accepted"_s).toBool();
        }
      }
      EXPECT_TRUE(sealed && loggedOn) << GBed->Record(host);
    }
    EXPECT_TRUE(Shown(GBed->Record(4)).empty());

    const QString expected[] = {
      u"Sending message to: "_s + window.edTo->text() +
        u". Message: Fire drill: Leave by the stairs. Meet in the car park."_s,
      Host(2) + u": Message was sent successfully."_s,
      Host(3) + u": Message was sent successfully."_s,
      Host(4) + u": Message could not be sent. No active sessions"_s,
      u"Message was sent to 2 of 3 recipients; 1 couldn't be reached."_s,
    };
    GlobalLogger()->WaitUntilIdle(5000);
    const bool allShown = WaitFor(
      [&] {
        const QString log = window.LogView->PlainText();
        return std::all_of(std::begin(expected), std::end(expected), [&](const QString &s) { return log.contains(s); });
      },
      5000);
    EXPECT_TRUE(allShown) << window.LogView->PlainText().toStdString();
    // Newest first: the summary is the top row, in sight.
    const QModelIndex top = window.LogView->vstLog->indexAt(QPoint(4, 4));
    const QString topMessage = top.sibling(top.row(), TLogViewerModel::colMessage).data().toString();
    EXPECT_TRUE(topMessage.contains(expected[4])) << topMessage.toStdString();

    // For looking at the window by eye: PIGEONPOST_SCREENSHOT=<png path>.
    if (const QString shot = qEnvironmentVariable("PIGEONPOST_SCREENSHOT"); !shot.isEmpty())
      window.grab().save(shot);
  }
  FinishProgram();
  ApplySendAccount(TSendAccount());
  SetSecretProtection(nullptr);
}
