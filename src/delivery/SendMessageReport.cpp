/*
 * Writes each send to the application log and keeps its counts. LogSendLine is called first,
 * HandleResult once per recipient, and HandleCompletion last, which logs the summary and drops the
 * send's entry. Counts are kept in a map keyed by send id, so sends that overlap do not mix their
 * numbers. SummaryText builds the same summary wording for the window, and ExitStatus turns counts
 * into a process status.
 */
#include "delivery/SendMessageReport.h"

#include "common/CommonFormat.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"

using namespace Qt::StringLiterals;

namespace {
// Every log line written here uses this category.
const QString Category = u"SendMessage"_s;

// The CRLF pair is replaced before the lone CR and LF, so "a\r\nb" becomes "a b" with one space
// rather than two.
QString OneLine(QString AText) { return AText.replace(u"\r\n"_s, u" "_s).replace(u'\r', u' ').replace(u'\n', u' '); }
} // namespace

void TSendMessageReport::LogSendLine(const QStringList &AComputerNames, const QString &ATitle, const QString &AText)
{
  LogInfo(Category, T(u"Sending message to:"_s) + u' ' + AComputerNames.join(u", "_s) + u". "_s + T(u"Message:"_s) +
                      u' ' + OneLine(ATitle) + u": "_s + OneLine(AText));
}

void TSendMessageReport::HandleResult(const TSendMessageResult &AResult)
{
  // operator[] creates zeroed counters on a send's first result.
  TCounters &counters = FCounters[AResult.SendId];
  const QString &name = AResult.ComputerName;
  if (AResult.ErrorCode == srDelivered) {
    ++counters.Delivered;
    LogInfo(Category, T(u"%s: Message was sent successfully."_s), name);
    return;
  }
  // An error message takes precedence over the code: a result with a message counts as failed
  // whatever its code, even srCancelled.
  if (!AResult.ErrorMessage.isEmpty()) {
    ++counters.Failed;
    LogError(Category, T(u"%s: Message could not be sent. %s"_s), name, OneLine(AResult.ErrorMessage));
    return;
  }
  switch (AResult.ErrorCode) {
  // A cancel without a message is logged but counted neither as delivered nor as failed, so the
  // summary's totals leave it out.
  case srCancelled:
    LogError(Category, T(u"%s: Sending message was cancelled."_s), name);
    return;
  case srNotReachable:
    ++counters.Failed;
    LogError(Category, T(u"%s: Message could not be sent. Reason: The device is disconnected or powered off."_s), name);
    return;
  case srAddressNotFound:
    ++counters.Failed;
    LogError(Category, T(u"%s: IP address could not be found."_s), name);
    return;
  case srFailed:
    ++counters.Failed;
    LogError(Category, T(u"%s: Message could not be sent. Error has occurred."_s), name);
    return;
  // Any code not listed counts as failed.
  default:
    ++counters.Failed;
    LogError(Category, T(u"%s: Message could not be sent. An unknown error occurred."_s), name);
  }
}

TSendMessageReport::TCounters TSendMessageReport::Counters(std::int64_t ASendId) const
{
  const auto found = FCounters.find(ASendId);
  // find rather than operator[], so asking about an unknown send creates no entry.
  return found == FCounters.end() ? TCounters() : found->second;
}

TSendMessageReport::TCounters TSendMessageReport::HandleCompletion(const TSendMessageCompletion &ACompletion)
{
  // The copy is taken before erase; a send that had no results gets zeros from operator[].
  const TCounters counters = FCounters[ACompletion.SendId];
  FCounters.erase(ACompletion.SendId);
  // A cancel wins over the counts. Otherwise 4 delivered and 0 failed log "sent to all 4". With 3
  // delivered and 1 failed the text is "3 of 4 recipients; 1 couldn't be reached". With 0
  // delivered and 2 failed it reads "any of the 2".
  if (ACompletion.Cancelled)
    LogWarning(Category, T(u"Sending was cancelled. Sent: %d, failed: %d."_s), counters.Delivered, counters.Failed);
  else if (counters.Failed == 0)
    LogInfo(Category, T(u"Message was sent to all %d recipients."_s), counters.Delivered);
  else if (counters.Delivered > 0)
    LogWarning(Category, T(u"Message was sent to %d of %d recipients; %d couldn't be reached."_s), counters.Delivered,
               counters.Delivered + counters.Failed, counters.Failed);
  else
    LogError(Category, T(u"Message couldn't be sent to any of the %d recipients."_s), counters.Failed);
  return counters;
}

// Takes the same branches in the same order with the same texts as HandleCompletion, so the
// window's summary matches the log. Format raises if a translation's placeholders differ.
QString TSendMessageReport::SummaryText(bool ACancelled, const TCounters &ACounters)
{
  if (ACancelled)
    return Format(T(u"Sending was cancelled. Sent: %d, failed: %d."_s), ACounters.Delivered, ACounters.Failed);
  if (ACounters.Failed == 0)
    return Format(T(u"Message was sent to all %d recipients."_s), ACounters.Delivered);
  if (ACounters.Delivered > 0)
    return Format(T(u"Message was sent to %d of %d recipients; %d couldn't be reached."_s), ACounters.Delivered,
                  ACounters.Delivered + ACounters.Failed, ACounters.Failed);
  return Format(T(u"Message couldn't be sent to any of the %d recipients."_s), ACounters.Failed);
}

int TSendMessageReport::ExitStatus(const TCounters &ACounters)
{
  // {5,0} gives 0, {3,2} gives 1, {0,4} gives 2; {0,0} gives 0.
  if (ACounters.Failed == 0)
    return 0;
  return ACounters.Delivered > 0 ? 1 : 2;
}
