/*
 * Runs an Active Directory computer listing on the discovery worker thread. It turns each listed
 * account into a discovered computer, and turns a failed stage into a discovery exception. The
 * directory comes from a factory that can be replaced under FactoryLock; an empty factory means
 * the platform's directory. Settings, timeouts and the factory are copied on the calling thread
 * before the background body starts.
 */
#include "discovery/DiscoveryActiveDirectory.h"

#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"

#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// Bit 0x2 of userAccountControl marks a disabled account.
constexpr std::uint32_t AccountDisabled = 0x2;

std::mutex FactoryLock;
TComputerSourceActiveDirectory::TDirectoryFactory Factory;

// The factory is copied under the lock, so a replacement made during a run does not affect that
// run.
TComputerSourceActiveDirectory::TDirectoryFactory CurrentFactory()
{
  std::lock_guard lock(FactoryLock);
  if (Factory)
    return Factory;
  return [] { return platform::CreateComputerDirectory(); };
}

QString WithCause(const QString &AText, const std::string &ACause)
{
  return ACause.empty() ? AText : AText + u": "_s + QString::fromStdString(ACause);
}

} // namespace

QString TComputerSourceActiveDirectory::GetDisplayName() { return T(u"Active Directory"_s); }

void TComputerSourceActiveDirectory::SetDirectoryForTesting(TDirectoryFactory AFactory)
{
  std::lock_guard lock(FactoryLock);
  Factory = std::move(AFactory);
}

void TComputerSourceActiveDirectory::StartDiscovery()
{
  // These copies are captured by value, so later SetSettings calls on the source do not reach a
  // running body.
  const TActiveDirectorySettings settings = FSettings;
  const TNetworkTimeouts timeouts = Timeouts();
  const TDirectoryFactory factory = CurrentFactory();
  ExecuteDiscovery([this, settings, timeouts, factory](const ICancellationTokenPtr &AToken) {
    ReportStatus(u"Connecting to Active Directory..."_s);
    platform::TDirectoryConnection connection;
    connection.Server = settings.Server.trimmed().toStdString();
    connection.UseTls = settings.UseTls;
    connection.CACertFile = settings.CACertFile.toStdString();
    connection.BindUser = settings.BindUser.toStdString();
    connection.BindPassword = settings.BindPassword.toStdString();
    // The connection gets a single timeout: the larger of the connect and read timeouts.
    connection.TimeoutMs = std::max(timeouts.ConnectTimeout, timeouts.ReadTimeout);
    const std::unique_ptr<platform::IComputerDirectory> directory = factory();
    bool searching = false;
    const platform::TDirectoryListing listing = directory->ListComputers(
      connection,
      [&](const platform::TDirectoryComputer &AComputer) {
        // The search status is reported once, when the first computer arrives.
        if (!searching) {
          searching = true;
          ReportStatus(u"Searching for computers..."_s);
        }
        // The library's loop is left by answering false, never by a throw.
        if (AToken->IsCancelled())
          return false;
        const QString name = QString::fromStdString(AComputer.Name);
        const bool disabled = (AComputer.UserAccountControl & AccountDisabled) != 0;
        // Accounts with an empty name are dropped. Disabled ones are dropped unless
        // IncludeDisabled is set.
        if (name.isEmpty() || (disabled && !settings.IncludeDisabled))
          return true;
        QString description = QString::fromStdString(AComputer.Description);
        if (disabled)
          description = u"[Disabled] "_s + description;
        DoComputerDiscovered(TDiscoveredComputer(name, description, QString()));
        return true;
      },
      [&AToken] { return AToken->IsCancelled(); });
    // The password copy in the connection is overwritten with zeros once the listing returns.
    std::fill(connection.BindPassword.begin(), connection.BindPassword.end(), '\0');
    // Cancellation is checked before the result is looked at, so a cancelled listing is not
    // reported as success or failure.
    AToken->ThrowIfCancelled();
    if (!listing.NamingContext.empty())
      LogDebug(u"Discovery"_s, u"AD search base: %s"_s, QString::fromStdString(listing.NamingContext));
    if (listing.Ok) {
      LogDebug(u"Discovery"_s, u"AD search read %d pages"_s, listing.Pages);
      return;
    }
    // The stage says where the listing stopped. A connect failure names the configured server, or
    // "RootDSE" when no server was given; a search failure has no host.
    switch (listing.Stage) {
    case platform::TDirectoryStage::dsConnect:
      throw EDiscoveryNetworkException(settings.Server.isEmpty() ? u"RootDSE"_s : settings.Server.trimmed(),
                                       WithCause(T(u"Can't connect to Active Directory"_s), listing.ErrorText),
                                       listing.ErrorCode);
    case platform::TDirectoryStage::dsRootDSE:
      throw EDiscoveryNetworkException(
        u"RootDSE"_s, WithCause(T(u"Can't connect to Active Directory"_s), listing.ErrorText), listing.ErrorCode);
    case platform::TDirectoryStage::dsSearch:
      throw EDiscoveryException(WithCause(T(u"LDAP search failed"_s), listing.ErrorText));
    }
  });
}

void RegisterActiveDirectorySource() { TSourceRegistry::Register(TComputerSourceActiveDirectory::Class()); }
