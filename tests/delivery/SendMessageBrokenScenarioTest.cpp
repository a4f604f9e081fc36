// A malformed scenario chosen through the environment: reported once in the
// log, and every delivery fails with the fault. Its own program because the
// session interface is chosen once per process.
#include "delivery/SendMessageSession.h"

#include "logging/LoggingLogger.h"
#include "support/QtPrinters.h"
#include "support/RecordingLogWriter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

// The scenario names a session state the parser does not know. Both variables are set before the
// first delivery, since that is when the process chooses its session interface.
TEST(SessionEnvironment, MalformedScenarioIsLoggedOnceAndFailsEveryDelivery)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString scenario = dir.filePath(u"broken.json"_s);
  QFile file(scenario);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"servers": {"ws1": {"sessions": [{"id": 1, "state": "Asleep"}]}}})");
  file.close();
  ::setenv("PIGEONPOST_SESSION_SCENARIO", scenario.toLocal8Bit().constData(), 1);
  ::unsetenv("PIGEONPOST_SESSION_RECORD");

  auto writer = std::make_shared<TRecordingLogWriter>();
  GlobalLogger()->AddWriter(writer);
  // ws2 is not in the scenario at all and still fails, so the fault stops every delivery, not only
  // those to the server it describes.
  for (const QString &server : {u"ws1"_s, u"ws2"_s}) {
    try {
      SendMessageToServer(server, u"T"_s, u"x"_s, 0, 0, ssAllSessions);
      ADD_FAILURE() << "delivered to " << server.toStdString() << " with a broken scenario";
    } catch (const ESendMessageException &e) {
      EXPECT_TRUE(e.Message().contains(scenario)) << e.Message().toStdString();
      EXPECT_TRUE(e.Message().contains(u"unknown state \"Asleep\""_s)) << e.Message().toStdString();
    }
  }
  // Log writes are waited for before the records are read and the writer is detached.
  ASSERT_TRUE(GlobalLogger()->WaitUntilIdle(5000));
  GlobalLogger()->RemoveWriter(writer);
  int errors = 0;
  // Two failed deliveries, yet the scenario's error is logged only once.
  for (const TLogRecord &r : writer->Records())
    errors += r.FLevel == llError && r.FMessage.contains(scenario);
  EXPECT_EQ(errors, 1);
}
