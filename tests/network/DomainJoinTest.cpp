/*
 * Checks the order in which platform::ReadDomainJoinInfo consults its configuration files. An SSSD
 * domain wins, then a Samba realm with ADS security, then the Kerberos default realm, and the
 * domain is reported in lower case. Each case passes paths to temporary files, or a path that was
 * never written when a file should be missing.
 */
#include "platform/linux/DomainJoinLinux.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

namespace {

std::string Write(const QTemporaryDir &ADir, const char *AName, const char *AText)
{
  const std::string path = ADir.filePath(QString::fromLatin1(AName)).toStdString();
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the path is returned.
  std::ofstream(path) << AText;
  return path;
}

} // namespace

TEST(DomainJoinLinux, SssdThenWinbindThenKerberosRealm)
{
  QTemporaryDir dir;
  // The first listed domain, CORP, matches the [domain/corp] section despite the case difference,
  // and its ad_domain is reported in lower case.
  const std::string sssd =
    Write(dir, "sssd.conf", "[sssd]\ndomains = CORP, other\n[domain/corp]\nad_domain = Corp.Example\n");
  const std::string smb = Write(dir, "smb.conf", "[global]\n  security = ADS\n  realm = WB.EXAMPLE\n");
  // With security = user, the realm in this file must be ignored.
  const std::string smbUser = Write(dir, "smb-user.conf", "[global]\n  security = user\n  realm = NO.EXAMPLE\n");
  // Only default_realm under [libdefaults] counts; the one nested inside the realm block must not
  // be taken.
  const std::string krb5 = Write(dir, "krb5.conf",
                                 "[libdefaults]\n default_realm = KRB.EXAMPLE\n[realms]\n KRB.EXAMPLE = {\n"
                                 "  default_realm = NESTED.EXAMPLE\n }\n");
  const std::string none = dir.filePath(QStringLiteral("missing")).toStdString();

  struct Case
  {
    std::string Sssd, Smb, Krb5;
    bool Joined;
    std::string Domain;
  };
  const Case cases[] = {
    {sssd, smb, krb5, true, "corp.example"},
    {none, smb, krb5, true, "wb.example"},
    {none, smbUser, krb5, true, "krb.example"},
    {none, smbUser, none, false, ""},
  };
  for (const Case &c : cases) {
    const auto info = platform::ReadDomainJoinInfo(c.Sssd.c_str(), c.Smb.c_str(), c.Krb5.c_str());
    EXPECT_EQ(info.Joined, c.Joined) << c.Domain;
    EXPECT_EQ(info.DomainName, c.Domain);
  }
}
