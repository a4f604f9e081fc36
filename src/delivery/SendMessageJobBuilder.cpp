/*
 * Turns the editor's state into one send job per computer name. It also converts message text
 * among three forms: the input, the CR LF form used for sending, and the stored form with
 * "{ENTER}" markers.
 */
#include "delivery/SendMessageJobBuilder.h"

#include <algorithm>

using namespace Qt::StringLiterals;

std::uint32_t AutoCloseSeconds(bool AEnabled, int ANumber, int AUnitIndex)
{
  if (!AEnabled)
    return 0;
  // The number box allows 1..60; a value from elsewhere is held to that range.
  const int number = std::clamp(ANumber, 1, 60);
  // Indexed by the unit: seconds, minutes, hours. For example, 5 with unit 1 gives 300; 0 with
  // unit 9 is clamped to 1 and 2, giving 3600.
  static constexpr std::uint32_t Factors[] = {1, 60, 3600};
  const int unit = std::clamp(AUnitIndex, 0, 2);
  return std::uint32_t(number) * Factors[unit];
}

std::vector<TSendMessageJob> BuildSendJobs(const QStringList &AComputerNames, const QString &AExpandedTitle,
                                           const QString &AExpandedText, const TMessageEditorState &AState)
{
  std::vector<TSendMessageJob> jobs;
  jobs.reserve(size_t(AComputerNames.size()));
  // Style, timeout and normalized text are worked out once and shared by every job.
  const std::uint32_t style = MsgTypeToStyle(AState.Type);
  const std::uint32_t timeout = AutoCloseSeconds(AState.TimeoutEnabled, AState.Timeout, AState.TimeoutType);
  const QString text = NormalizeLineBreaksCRLF(AExpandedText);
  for (const QString &name : AComputerNames) {
    TSendMessageJob job;
    job.ComputerName = name;
    job.MessageTitle = AExpandedTitle;
    job.MessageBody = text;
    job.MessageType = style;
    job.MessageTimeOut = timeout;
    job.Scope = AState.Scope;
    jobs.push_back(std::move(job));
  }
  return jobs;
}

QString NormalizeLineBreaksCRLF(const QString &AText)
{
  QString result = AText;
  // CR LF must collapse to LF first; otherwise its CR would turn into a second break. For example,
  // "a\r\nb" becomes "a\nb", then "a\r\nb" again, not "a\r\n\r\nb".
  result.replace(u"\r\n"_s, u"\n"_s);
  result.replace(u'\r', u'\n');
  return result.replace(u'\n', u"\r\n"_s);
}

QString MessageTextToStored(const QString &AText)
{
  return NormalizeLineBreaksCRLF(AText).replace(u"\r\n"_s, u"{ENTER}"_s);
}

QString StoredToMessageText(const QString &AStored)
{
  // The markers are replaced first and the result is normalized afterwards, so stray CR or LF in
  // the stored text also ends up as CR LF.
  return NormalizeLineBreaksCRLF(QString(AStored).replace(u"{ENTER}"_s, u"\r\n"_s, Qt::CaseInsensitive));
}
