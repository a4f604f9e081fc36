#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// A search of the domain's directory for one computer object.
class IDirectoryLookup
{
public:
  virtual ~IDirectoryLookup() = default;
  // The "cn" of the first object matching AFilter (an LDAP filter whose
  // values the caller has escaped) under ASearchBase ("DC=corp,DC=example")
  // of the domain ADomain; empty when nothing is found or on any error, and
  // after ATimeoutMs at the latest.
  virtual std::string FindComputerCommonName(const std::string &ADomain, const std::string &ASearchBase,
                                             const std::string &AFilter, int ATimeoutMs) = 0;
};

std::unique_ptr<IDirectoryLookup> CreateDirectoryLookup();

} // namespace platform

namespace platform {

// How the directory is reached for a listing of its computer accounts.
struct TDirectoryConnection
{
  // A domain controller's (or the domain's) DNS name; empty: the domain this
  // machine is joined to.
  std::string Server;
  // Kerberos (SASL GSSAPI with the user's ticket) unless a bind user is
  // given; a user name and password are sent only over LDAPS.
  bool UseTls = false; // LDAPS (port 636), the server's certificate verified
  std::string CACertFile; // LDAPS: trust anchors; empty: the system's
  std::string BindUser;
  std::string BindPassword;
  int PageSize = 500; // paged-results control: never a silent size-limited answer
  int TimeoutMs = 10000; // connect and per-request limit
  // Beyond what any real directory needs: a server that keeps sending pages
  // (empty ones with a cookie, say) is left with an error instead of being
  // followed for ever.
  int MaxPages = 100000;
  int MaxRunMs = 30 * 60 * 1000;
};

struct TDirectoryComputer
{
  std::string Name; // "name", UTF-8
  std::string Description; // first "description" value
  std::uint32_t UserAccountControl = 0;
};

enum class TDirectoryStage
{
  dsConnect, // reaching or binding to the directory
  dsRootDSE, // reading the naming context
  dsSearch, // the search itself
};

struct TDirectoryListing
{
  bool Ok = false;
  bool Stopped = false; // AOnComputer or ACancelled asked to stop
  TDirectoryStage Stage = TDirectoryStage::dsConnect; // where it failed
  int ErrorCode = 0; // the directory's result code
  std::string ErrorText; // the library's text for it (never a password)
  std::string NamingContext; // defaultNamingContext of the RootDSE
  int Pages = 0; // pages received (0 where the platform does not tell)
};

// Every computer account of the directory's default naming context:
// "(&(objectCategory=computer)(objectClass=computer))" with "name",
// "description" and "userAccountControl", in pages, referrals not followed.
class IComputerDirectory
{
public:
  virtual ~IComputerDirectory() = default;
  // AOnComputer runs on the calling thread for each entry and returns false
  // to stop. ACancelled is polled between pages and while one is awaited (at
  // least every 100 ms where the platform lets it); true stops the search.
  virtual TDirectoryListing ListComputers(const TDirectoryConnection &AConnection,
                                          const std::function<bool(const TDirectoryComputer &)> &AOnComputer,
                                          const std::function<bool()> &ACancelled) = 0;
};

std::unique_ptr<IComputerDirectory> CreateComputerDirectory();

} // namespace platform
