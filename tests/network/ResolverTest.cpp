#include "fakes/FakeDirectoryLookup.h"
#include "network/NetworkIPv4.h"
#include "network/NetworkResolver.h"
#include "network/NetworkUtilsCache.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace Qt::StringLiterals;

TEST(LocalHost, AddressesAndSubnets)
{
  const TLocalHostInfo info = GetLocalHostInfo();
  EXPECT_TRUE(info.Initialized);
  EXPECT_FALSE(info.ComputerName.isEmpty());
  EXPECT_FALSE(info.UserName.isEmpty());
  EXPECT_EQ(info.IPAddresses.size(), info.Interfaces.size());
  for (const TNetworkInterface &item : info.Interfaces) {
    EXPECT_NE(item.IP, u"127.0.0.1"_s); // loopback is left out
    EXPECT_EQ(item.Network, *ParseIPv4(item.IP) & item.MaskBits);
    EXPECT_TRUE(IsLocalAddress(item.IP));
    EXPECT_TRUE(IsOnLocalSubnet(item.IP));
    EXPECT_TRUE(IsOnLocalSubnet(IPv4ToString(item.Network | (~item.MaskBits & 1))));
  }
  for (const QString &local : {u"127.0.0.1"_s, u"::1"_s, u" 127.0.0.1"_s})
    EXPECT_TRUE(IsLocalAddress(local)) << local.toStdString();
  for (const QString &other : {u"127.0.0.2"_s, u""_s, u"localhost"_s})
    EXPECT_FALSE(IsLocalAddress(other)) << other.toStdString();
  for (const QString &garbage : {u""_s, u"1.2.3"_s, u"a.b.c.d"_s, u"300.1.1.1"_s, u"198.51.100.7"_s})
    EXPECT_FALSE(IsOnLocalSubnet(garbage)) << garbage.toStdString();
}

TEST(NameResolver, OwnAddressGivesTheComputerNameAndFailuresAreCached)
{
  TNetworkCache::Shared().Clear();
  EXPECT_EQ(TNameResolver::Default().Resolve(u"127.0.0.1"_s), GetLocalComputerName());
  EXPECT_EQ(TNameResolver::Default().Resolve(u"not an address"_s), u""_s);

  // A negative entry answers at once, without any query.
  TNetworkCache::Shared().AddNegative(u"name:192.0.2.1"_s);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(ResolveAddressToName(u"192.0.2.1"_s, 3000), u""_s);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
}

// A name nobody knows is asked about once: the failure stays in the cache,
// so the next look-up within its lifetime answers empty without waiting.
TEST(NameResolver, AFailedForwardLookUpIsCached)
{
  TDNSCache::Shared().Clear();
  const QString name = u"pigeonpost-no-such-host.invalid"_s;
  EXPECT_EQ(ResolveHostToIP(name), u""_s);
  QString value = u"stale"_s;
  EXPECT_TRUE(TDNSCache::Shared().TryGetForward(name, value));
  EXPECT_EQ(value, u""_s);
  EXPECT_EQ(ResolveHostToIP(name.toUpper()), u""_s);
  TDNSCache::Shared().Clear();
}

TEST(Directory, SearchesByDNSNameThenCommonNameWithEscapedValues)
{
  auto directory = std::make_shared<TFakeDirectoryLookup>();
  SetDirectoryLookupForTesting(directory);
  TNetworkCache::Shared().Clear();

  // Not joined: no search at all, and the failure is remembered.
  SetDomainForTesting(false, QString());
  EXPECT_EQ(QueryADName(u"127.0.0.1"_s), u""_s);
  EXPECT_TRUE(directory->Searches().empty());

  // Joined: 127.0.0.1's host name "localhost" has no dot, so the same text
  // is tried as dNSHostName and then as cn.
  TNetworkCache::Shared().Clear();
  SetDomainForTesting(true, u"corp.example"_s);
  directory->Answers["(&(objectClass=computer)(cn=localhost))"] = "LOCALPC";
  EXPECT_EQ(QueryADName(u"127.0.0.1"_s), u"LOCALPC"_s);
  const auto searches = directory->Searches();
  ASSERT_EQ(searches.size(), 2u);
  EXPECT_EQ(searches[0].Filter, "(&(objectClass=computer)(dNSHostName=localhost))");
  EXPECT_EQ(searches[0].Base, "DC=corp,DC=example");
  EXPECT_EQ(searches[1].Filter, "(&(objectClass=computer)(cn=localhost))");
  EXPECT_EQ(QueryADName(u"127.0.0.1"_s), u"LOCALPC"_s); // from the cache
  EXPECT_EQ(directory->Searches().size(), 2u);

  // A directory answer that is no host name is refused.
  TNetworkCache::Shared().Clear();
  directory->Answers["(&(objectClass=computer)(cn=localhost))"] = "x)(cn=*";
  EXPECT_EQ(QueryADName(u"127.0.0.1"_s), u""_s);

  SetDomainForTesting(false, QString());
  SetDirectoryLookupForTesting(nullptr);
  TNetworkCache::Shared().Clear();
}

TEST(Directory, LDAPFilterEscaping)
{
  EXPECT_EQ(EscapeLDAPFilterValue(u"pc1.corp"_s), u"pc1.corp"_s);
  EXPECT_EQ(EscapeLDAPFilterValue(u"a*(b)\\c"_s), u"a\\2a\\28b\\29\\5cc"_s);
  EXPECT_EQ(EscapeLDAPFilterValue(QString(QChar(0))), u"\\00"_s);
}
