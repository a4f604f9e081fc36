// The session interface is chosen once per process from the environment, so
// this runs as its own test program.
#include "delivery/SendMessageSession.h"

#include "support/QtPrinters.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

TEST(SessionEnvironment, ScenarioVariableSelectsTheScriptedInterface)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString scenario = dir.filePath(u"s.json"_s);
  const QString record = dir.filePath(u"r.jsonl"_s);
  QFile file(scenario);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"servers": {"ws1": {"sessions": [{"id": 1, "station": "Console", "state": "Active"}]}}})");
  file.close();
  ::setenv("PIGEONPOST_SESSION_SCENARIO", scenario.toLocal8Bit().constData(), 1);
  ::setenv("PIGEONPOST_SESSION_RECORD", record.toLocal8Bit().constData(), 1);

  // "WS1" succeeds against the scenario's ws1, and the record keeps the name as given.
  EXPECT_TRUE(SendMessageToServer(u"WS1"_s, u"T"_s, u"x"_s, 0x10, 30, ssActive));
  // A server absent from the scenario makes the call throw instead of returning false.
  EXPECT_THROW(SendMessageToServer(u"ws2"_s, u"T"_s, u"x"_s, 0x10, 30, ssActive), ESendMessageException);
  EXPECT_TRUE(SendMessageToCurrentSession(u"Preview"_s, u"x"_s, 0x40, 3));

  QFile out(record);
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = out.readAll().trimmed().split('\n');
  ASSERT_EQ(lines.size(), 7); // open enumerate send free close, open (refused), send
  const QJsonObject opened = QJsonDocument::fromJson(lines[0]).object();
  EXPECT_EQ(opened[u"server"_s].toString(), u"WS1"_s);
  EXPECT_TRUE(opened[u"ok"_s].toBool());
  const QJsonObject refused = QJsonDocument::fromJson(lines[5]).object();
  EXPECT_FALSE(refused[u"ok"_s].toBool());
  EXPECT_EQ(refused[u"error"_s].toInt(), 53);
  const QJsonObject preview = QJsonDocument::fromJson(lines[6]).object();
  EXPECT_EQ(preview[u"op"_s].toString(), u"send"_s);
  EXPECT_EQ(preview[u"server"_s].toString(), u""_s);
  // The current-session send is recorded with an empty server and the all-ones 32-bit session
  // value.
  EXPECT_EQ(preview[u"session"_s].toInteger(), 4294967295LL);
  // The timeout argument is passed through unchanged.
  EXPECT_EQ(preview[u"timeout"_s].toInt(), 3);
}
