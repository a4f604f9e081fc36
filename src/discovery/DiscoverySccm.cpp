/*
 * Validates the site code, then runs a background WMI query for SCCM clients. The query goes
 * against the site namespace on the chosen server, and each client with a name is reported under
 * one group per server. The settings are read and trimmed on the calling side and captured by
 * value, so the worker lambda works only with its own copies. A site code the check refuses ends
 * the run with an error before any connection is made.
 */
#include "discovery/DiscoverySccm.h"

#include "common/CommonFormat.h"
#include "common/CommonText.h"
#include "discovery/DiscoveryWmi.h"
#include "languages/LanguagesTranslation.h"

using namespace Qt::StringLiterals;

QString TComputerSourceSCCM::GetDisplayName() { return T(u"SCCM"_s); }

bool TComputerSourceSCCM::IsValidSiteCode(const QString &ASiteCode)
{
  // Empty passes because StartDiscovery replaces it with the default "SMS".
  if (ASiteCode.isEmpty())
    return true;
  if (ASiteCode.size() != 3)
    return false;
  // Only ASCII ranges are accepted. So "P01" passes, while "P-1" or a code with an accented letter
  // fails, even if it is three characters long.
  for (const QChar c : ASiteCode) {
    const char16_t u = c.unicode();
    if (!((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')))
      return false;
  }
  return true;
}

void TComputerSourceSCCM::StartDiscovery()
{
  const QString server = Trim(FServer);
  const QString siteCode = Trim(FSiteCode);
  if (!IsValidSiteCode(siteCode)) {
    CompleteWithError(T(u"Invalid site code: it must be three letters or digits"_s));
    return;
  }
  const bool includeInactive = FIncludeInactive;
  const int readTimeout = Timeouts().ReadTimeout;
  ExecuteDiscovery([this, server, siteCode, includeInactive, readTimeout](const ICancellationTokenPtr &AToken) {
    RunWithCOM([&] {
      // An empty code gives the namespace root\sms\site_SMS.
      const QString site = siteCode.isEmpty() ? u"SMS"_s : siteCode;
      ReportStatus(
        Format(u"Connecting to SCCM on %s (site: %s)..."_s, server.isEmpty() ? u"localhost"_s : server, site));
      // "." addresses the local machine when no server was entered.
      const auto services = ConnectWMI(server.isEmpty() ? u"."_s : server, u"root\\sms\\site_"_s + site, readTimeout);
      const auto objects = ExecWMIQuery(*services, u"SELECT Name, Active FROM SMS_R_System"_s);
      ReportStatus(u"Enumerating SCCM managed computers..."_s);
      // A named server gets its own group, e.g. "srv1" gives "SCCM (srv1)", so runs against
      // different servers stay apart.
      const QString group = server.isEmpty() ? u"SCCM"_s : Format(u"SCCM (%s)"_s, server);
      for (;;) {
        // Cancellation is checked both before and after each fetch, so a cancel that arrives while
        // an object is being fetched is seen before that computer is reported.
        AToken->ThrowIfCancelled();
        const auto object = NextWMIObject(*objects);
        if (!object)
          break;
        AToken->ThrowIfCancelled();
        const QString name = WmiText(*object, "Name");
        // Active is read only when inactive clients are excluded; nameless entries are always
        // skipped.
        if (name.isEmpty() || !(includeInactive || WmiBoolean(*object, "Active")))
          continue;
        DoComputerDiscovered(TDiscoveredComputer(name, QString(), group));
      }
    });
  });
}
