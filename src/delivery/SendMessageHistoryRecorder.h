#pragma once

#include "delivery/SendMessageTypes.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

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

// How a send ended. The numbers are stored in the history's database.
enum TSendOutcome : int
{
  soUnknown = 0, // recorded by an older version, or the program ended during the send
  soSent = 1, // every recipient has the message
  soFailed = 2, // at least one recipient did not get it
  soCancelled = 3, // stopped before every recipient was tried
  soSending = 4, // still running (never stored)
};
// Anything but a stored outcome (1..3) reads as soUnknown.
inline TSendOutcome StoredToSendOutcome(std::int64_t AValue)
{
  return AValue >= soSent && AValue <= soCancelled ? TSendOutcome(AValue) : soUnknown;
}

struct TSendOutcomeRecord
{
  TSendOutcome Outcome = soUnknown;
  int Delivered = 0;
  int Failed = 0;
  // Recipients of the send; with a cancelled send, more than Delivered + Failed.
  int Total = 0;

  bool operator==(const TSendOutcomeRecord &) const = default;
};

// Where the send service records every message it sends (the message
// history). The delivery library knows only this interface, so it never
// depends on the history or its window.
class IMessageHistoryRecorder
{
public:
  virtual ~IMessageHistoryRecorder() = default;
  // Must not throw: a history that cannot be written never stops a send.
  // ASendId (not 0) names the send when its outcome is recorded.
  virtual void RecordSentMessage(const TSentMessage &AMessage, std::int64_t ASendId) = 0;
  // The end of a send recorded before; an unknown id is ignored. Must not throw.
  virtual void RecordSendOutcome(std::int64_t ASendId, const TSendOutcomeRecord &AOutcome) = 0;
};
