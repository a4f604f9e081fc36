/*
 * Builds the progress record and the messages of the network and WMI errors. Each constructor
 * formats its translated message once, passes it to EDiscoveryException, and keeps the raw parts
 * in fields so a handler can read them apart from the text.
 */
#include "discovery/DiscoveryTypes.h"

#include "common/CommonFormat.h"
#include "languages/LanguagesTranslation.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {
std::int32_t Percent(std::int32_t ACurrent, std::int32_t ATotal)
{
  // A zero or negative total would divide by zero or give a meaningless sign, so it reports 0.
  if (ATotal <= 0)
    return 0;
  // The default rounding mode rounds halves to even.
  return static_cast<std::int32_t>(std::nearbyint(double(ACurrent) / double(ATotal) * 100.0));
}
} // namespace

TDiscoveryProgress::TDiscoveryProgress(std::int32_t ACurrent, std::int32_t ATotal, QString AMessage)
  : Current(ACurrent), Total(ATotal), Message(std::move(AMessage)), PercentComplete(Percent(ACurrent, ATotal))
{}

EDiscoveryNetworkException::EDiscoveryNetworkException(const QString &AHost, const QString &AMessage,
                                                       std::int32_t AErrorCode)
  : EDiscoveryException(Format(T(u"Network error on host \"%s\": %s (code: %d)"_s), AHost, AMessage, AErrorCode)),
    FHost(AHost), FErrorCode(AErrorCode)
{}

namespace {
QString WmiMessage(const QString &AServer, const QString &ANamespace, const QString &AMessage, std::uint32_t AHResult)
{
  // An empty server means the local machine, and the message names only the namespace. The HRESULT
  // is printed as eight zero-padded hex digits.
  if (AServer.isEmpty())
    return Format(T(u"WMI error in namespace \"%s\": %s (HRESULT: 0x%.8X)"_s), ANamespace, AMessage, AHResult);
  return Format(T(u"WMI error on server \"%s\" in namespace \"%s\": %s (HRESULT: 0x%.8X)"_s), AServer, ANamespace,
                AMessage, AHResult);
}
} // namespace

EDiscoveryWMIException::EDiscoveryWMIException(const QString &AServer, const QString &ANamespace,
                                               const QString &AMessage, std::uint32_t AHResult)
  : EDiscoveryException(WmiMessage(AServer, ANamespace, AMessage, AHResult)), FServer(AServer), FNamespace(ANamespace),
    FHResult(AHResult)
{}
