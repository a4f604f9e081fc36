#include "app/AppStartup.h"
#include "app/PigeonpostForm.h"

#include "common/CommonTasks.h"
#include "delivery/SendMessageOptions.h"
#include "logging/LoggingLogger.h"
#include "support/RecordingLogWriter.h"
#include "support/ScriptedSessions.h"
#include "support/WaitFor.h"

#include <QAction>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A TCP port on every loopback address that never answers a connection:
// its one-place accept queue is full and never taken, so further SYNs go
// unanswered and a check waits for its whole time-out.
class TSilentPort
{
public:
  TSilentPort()
  {
    FListener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(FListener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(FListener, 0) != 0)
      return;
    socklen_t length = sizeof address;
    getsockname(FListener, reinterpret_cast<sockaddr *>(&address), &length);
    FPort = ntohs(address.sin_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Fill the queue: connect until one connection stays unanswered.
    for (int i = 0; i < 8; ++i) {
      const int client = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      FClients.push_back(client);
      connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address);
      pollfd wait{client, POLLOUT, 0};
      if (poll(&wait, 1, 300) == 0)
        break;
    }
  }
  ~TSilentPort()
  {
    for (int client : FClients)
      close(client);
    close(FListener);
  }
  int Port() const { return FPort; }

private:
  int FListener = -1;
  int FPort = 0;
  std::vector<int> FClients;
};

} // namespace

// The window closes while a send waits on a silent peer (the scripted
// session interface takes 4 s per delivery) and a status check of 1000
// silent hosts is under way: the end of the program - the window's own
// clean-up, the options, the cancellation of background work, the bounded
// wait - takes less than 2 s, and from the close on the log takes nothing
// but the program's closing line.
TEST(AppShutdown, WindowClosedDuringSendAndStatusCheckEndsInTime)
{
  TSilentPort silent;
  ASSERT_NE(silent.Port(), 0);
  TGeneralOptions general;
  general.CheckState = cstTCPConnect;
  general.TCPPort = silent.Port();
  general.Timeout = 3000;
  general.MaxThreads = 10;
  TGeneralOptionsManager::GetInstance().ApplyOptions(general);
  TScriptedSessions sessions(4000);
  auto recorder = std::make_shared<TRecordingLogWriter>();
  GlobalLogger()->AddWriter(recorder);
  // Registered later work is cancelled at the end as well.
  auto discovery = TCancellationTokenSource::Create();
  TShutdownRegistration registration = RegisterForShutdown(discovery);

  QElapsedTimer sinceClose;
  size_t recordsAtClose = 0;
  {
    TPigeonpostForm form(sessions.Backend());
    for (int i = 0; i < 1000; ++i)
      form.ComputerListController().AddComputerObject(u"127.0.%1.%2"_s.arg(i / 250 + 1).arg(i % 250 + 1), QString(),
                                                      nullptr);
    // As a list just saved: closing asks nothing.
    form.ComputerListController().SetModified(false);
    form.actCheckAll->trigger();
    form.mMessage->setPlainText(u"Fire drill"_s);
    form.actMessageSend->trigger();
    ASSERT_TRUE(form.IsSending());
    form.ComputerListController().UpdateComputerList();
    ASSERT_TRUE(WaitFor([&] { return !sessions.Calls(u"send"_s).empty() || !sessions.Calls(u"open"_s).empty(); }));
    QThread::msleep(200);
    QCoreApplication::processEvents();
    ASSERT_TRUE(GlobalLogger()->WaitUntilIdle(5000));
    recordsAtClose = recorder->Records().size();
    form.close();
    sinceClose.start();
    MarkProgramClosing();
  }
  const bool joined = StopProgram();
  const qint64 elapsed = sinceClose.elapsed();
  EXPECT_LT(elapsed, 2000) << "joined: " << joined;
  EXPECT_TRUE(discovery->IsCancelled());
  std::printf("end of the program after the close: %lld ms (every task joined: %s)\n", elapsed, joined ? "yes" : "no");

  const std::vector<TLogRecord> records = recorder->Records();
  ASSERT_GT(records.size(), recordsAtClose);
  for (size_t i = recordsAtClose; i + 1 < records.size(); ++i)
    EXPECT_TRUE(records[i].FLevel == llDebug) << "logged after the close: " << records[i].ToString().toStdString();
  EXPECT_TRUE(records.back().FMessage.contains(u" closed"_s)) << records.back().ToString().toStdString();
  // The log is closed: what the cancelled work still logs reaches no writer.
  EXPECT_EQ(GlobalLogger()->WriterCount(), 0u);

  // The deliveries and checks still in their calls end by themselves.
  EXPECT_TRUE(WaitForBackgroundTasks(30000));
  EXPECT_EQ(recorder->Records().size(), records.size());
}
