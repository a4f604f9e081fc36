/*
 * Lists WSUS-managed computers from the WSUS SQL database. StartDiscovery rejects an empty
 * connection string, copies the settings and hands a job to ExecuteDiscovery. The job runs inside
 * RunWithCOM, opens the connection with up to ConnectAttempts tries, runs the QueryText SELECT and
 * reports each row whose derived name is non-empty through DoComputerDiscovered. SQL errors become
 * discovery exceptions. The cancellation token is checked before each attempt, throughout the
 * retry wait and before each row.
 */
#include "discovery/DiscoveryWsus.h"

#include "common/CommonFormat.h"
#include "common/CommonText.h"
#include "discovery/DiscoveryWmi.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"
#include "platform/SqlQuery.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString LogCategory = u"Discovery"_s;

// Waits AMs milliseconds, or less when the run is cancelled meanwhile.
void CancellableWait(const ICancellationTokenPtr &AToken, int AMs)
{
  // The wait sleeps in slices of 1 to 50 ms and checks for cancellation before each one, so a 1000
  // ms delay is about 20 slices. The lower bound of 1 avoids msleep(0) spinning when the remaining
  // time rounds to zero.
  QDeadlineTimer deadline(AMs);
  while (!deadline.hasExpired()) {
    AToken->ThrowIfCancelled();
    QThread::msleep(static_cast<unsigned long>(std::clamp<qint64>(deadline.remainingTime(), 1, 50)));
  }
  // A last check catches a cancellation that arrived during the final slice.
  AToken->ThrowIfCancelled();
}

} // namespace

QString TComputerSourceWSUS::GetDisplayName() { return T(u"WSUS"_s); }

QString TComputerSourceWSUS::QueryText(int ALastContactDays)
{
  // DISTINCT drops repeated name and address pairs.
  QString query = u"SELECT DISTINCT c.FullDomainName, c.IPAddress FROM tbComputerTarget c "
                  u"WHERE c.FullDomainName IS NOT NULL"_s;
  // Only a positive day count adds the date condition, and only an integer is inserted into the
  // SQL. For example, 30 appends "AND c.LastSyncTime >= DATEADD(day, -30, GETDATE())".
  if (ALastContactDays > 0)
    query += Format(u" AND c.LastSyncTime >= DATEADD(day, -%d, GETDATE())"_s, ALastContactDays);
  return query;
}

QString TComputerSourceWSUS::NameOfDomainName(const QString &AFullDomainName)
{
  // "pc1.corp.local" gives "pc1" and a name without a dot is kept whole. ".x" gives an empty name,
  // which StartDiscovery skips.
  const qsizetype dot = AFullDomainName.indexOf(u'.');
  return dot < 0 ? AFullDomainName : AFullDomainName.left(dot);
}

void TComputerSourceWSUS::StartDiscovery()
{
  // A whitespace-only string also fails here, and the error is reported without starting a job.
  if (Trim(FSQLConnectionString).isEmpty()) {
    CompleteWithError(T(u"Connection string required"_s));
    return;
  }
  // Settings are copied here and captured by value, so the job uses the values in effect when the
  // run started.
  const std::string connectionString = FSQLConnectionString.toStdString();
  const int lastContactDays = FLastContactDays;
  // At least a second: 0 would mean no limit at all.
  const int timeoutSeconds = std::max(1, Timeouts().ConnectTimeout / 1000);
  ExecuteDiscovery([this, connectionString, lastContactDays, timeoutSeconds](const ICancellationTokenPtr &AToken) {
    RunWithCOM([&] {
      const auto connection = platform::CreateSqlConnection();
      for (int attempt = 1;; ++attempt) {
        AToken->ThrowIfCancelled();
        ReportStatus(Format(u"Connecting to WSUS database (attempt %d/%d)..."_s, attempt, ConnectAttempts));
        try {
          // A successful Open breaks out of the retry loop.
          connection->Open(connectionString, timeoutSeconds);
          LogDebug(LogCategory, u"WSUS database connection established"_s);
          break;
        } catch (const platform::TSqlError &e) {
          const QString message = QString::fromUtf8(e.what());
          // Only the last failure ends the run, as a network exception; earlier ones are logged
          // and retried after RetryDelayMs.
          if (attempt >= ConnectAttempts)
            throw EDiscoveryNetworkException(u"WSUS"_s, message, 0);
          LogDebug(LogCategory, u"Connection failed (attempt %d): %s, retrying..."_s, attempt, message);
          CancellableWait(AToken, RetryDelayMs);
        }
      }
      const QString query = QueryText(lastContactDays);
      LogDebug(LogCategory, u"WSUS query: %s"_s, query);
      std::unique_ptr<platform::ISqlRows> rows;
      try {
        rows = connection->Execute(query.toStdString());
      } catch (const platform::TSqlError &e) {
        throw EDiscoveryException(QString::fromUtf8(e.what()));
      }
      ReportStatus(u"Enumerating WSUS managed computers..."_s);
      // The row vector is reused across rows, and Next refills it each time.
      std::vector<std::optional<std::string>> row;
      for (;;) {
        AToken->ThrowIfCancelled();
        try {
          if (!rows->Next(row))
            break;
        } catch (const platform::TSqlError &e) {
          throw EDiscoveryException(QString::fromUtf8(e.what()));
        }
        // Missing columns or NULL values become empty strings. A row with an empty derived name is
        // skipped, while an empty address is kept.
        const QString fullName = row.size() > 0 && row[0] ? QString::fromStdString(*row[0]) : QString();
        const QString address = row.size() > 1 && row[1] ? QString::fromStdString(*row[1]) : QString();
        const QString name = NameOfDomainName(fullName);
        if (name.isEmpty())
          continue;
        TDiscoveredComputer computer(name, address, u"WSUS"_s);
        computer.IPAddress = address;
        DoComputerDiscovered(computer);
      }
    });
  });
}
