#pragma once

#include "delivery/SendMessageController.h"
#include "delivery/SendMessageSession.h"
#include "platform/SessionApi.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;
#include <vector>

// A scripted session interface on a scenario file of the test's own, with
// every call recorded; and a send backend that delivers through it.
class TScriptedSessions
{
public:
  // Every server has one active console session; delivery takes ADelayMs.
  explicit TScriptedSessions(int ADelayMs)
  {
    QJsonObject server{
      {u"sessions"_s, QJsonArray{QJsonObject{
                        {u"id"_s, 1}, {u"station"_s, u"Console"_s}, {u"state"_s, u"Active"_s}, {u"accepts"_s, true}}}},
      {u"delayMs"_s, ADelayMs}};
    QFile scenario(ScenarioPath());
    if (scenario.open(QIODevice::WriteOnly))
      scenario.write(QJsonDocument(QJsonObject{{u"default"_s, server}}).toJson());
    scenario.close();
    std::u16string error;
    FApi = platform::CreateScriptedSessionApi(ScenarioPath().toStdString(), RecordPath().toStdString(), error);
  }

  QString ScenarioPath() const { return FDir.filePath(u"scenario.json"_s); }
  QString RecordPath() const { return FDir.filePath(u"record.jsonl"_s); }

  // The recorded calls of one kind ("open", "send", ...).
  std::vector<QJsonObject> Calls(const QString &AOp) const
  {
    std::vector<QJsonObject> calls;
    QFile record(RecordPath());
    if (!record.open(QIODevice::ReadOnly))
      return calls;
    for (const QByteArray &line : record.readAll().split('\n')) {
      const QJsonObject call = QJsonDocument::fromJson(line).object();
      if (call.value(u"op"_s).toString() == AOp)
        calls.push_back(call);
    }
    return calls;
  }

  // Resolution and checks are stubbed: names listed in AUnresolvable have no address.
  TSendMessageBackend Backend(QStringList AUnresolvable = {})
  {
    TSendMessageBackend backend;
    backend.ResolveHostToIP = [AUnresolvable](const QString &AName) {
      return AUnresolvable.contains(AName) ? QString() : u"127.0.0.1"_s;
    };
    backend.IsHostReachable = [](const QString &, int) { return true; };
    backend.IsPortOpen = [](const QString &, int, int) { return true; };
    backend.SendMessageToServer = [api = FApi.get()](const TSendMessageJob &AJob, const QString &) {
      SendMessageToServer(*api, AJob.ComputerName, AJob.MessageTitle, AJob.MessageBody, AJob.MessageType,
                          AJob.MessageTimeOut, AJob.Scope);
    };
    return backend;
  }

private:
  QTemporaryDir FDir;
  std::unique_ptr<platform::ISessionApi> FApi;
};
