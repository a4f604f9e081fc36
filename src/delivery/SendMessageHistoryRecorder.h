#pragma once

#include "delivery/SendMessageTypes.h"

#include <QDateTime>
#include <QString>

// A sent message as the user wrote it: title and text before their variables
// are expanded, and the recipients as the user gave them.
struct TSentMessage
{
  QString Title;
  QString Text;
  TMsgType Type = msgtNone;
  QString Recipients;
  // Local time when the send started; the service fills it in when empty.
  QDateTime Time;
};

// Where the send service records every message it sends (the message
// history). The delivery library knows only this interface, so it never
// depends on the history or its window.
class IMessageHistoryRecorder
{
public:
  virtual ~IMessageHistoryRecorder() = default;
  // Must not throw: a history that cannot be written never stops a send.
  virtual void RecordSentMessage(const TSentMessage &AMessage) = 0;
};
