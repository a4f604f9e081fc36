/*
 * Checks two discovery settings pages against their controls. The network page turns its
 * all-or-selected radio choice and per-type check boxes into a bit set of server types, then hands
 * that set to a network source. The Active Directory page passes the bind user and password only
 * while TLS is checked.
 */
#include "discovery/DiscoveryActiveDirectoryPage.h"
#include "discovery/DiscoveryNetworkPage.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

using namespace Qt::StringLiterals;

TEST(DiscoveryNetworkPage, TypesFromTheControls)
{
  TDiscoveryNetworkPage page;
  // The "all types" default gives the full set.
  EXPECT_EQ(page.ServerTypes(), AllNetworkServerTypes); // default: all computer types
  page.SelectedTypesButton()->setChecked(true);
  EXPECT_EQ(page.ServerTypes(), AllNetworkServerTypes); // every box starts checked
  for (TNetworkServerType type : {nstWorkstation, nstServer, nstSQLServer, nstDomainController, nstTerminalServer})
    page.TypeBox(type)->setChecked(false);
  // Nothing selected: the source asks for every type.
  EXPECT_EQ(page.ServerTypes(), 0);
  // An empty set becomes a mask with every bit set.
  EXPECT_EQ(NetworkServerTypeMask(page.ServerTypes()), 0xFFFFFFFFu);
  page.TypeBox(nstDomainController)->setChecked(true);
  // The domain controller box also selects backup domain controllers.
  EXPECT_EQ(page.ServerTypes(), NetworkServerTypeBit(nstDomainController) | NetworkServerTypeBit(nstBackupDC));

  TComputerSourceNetwork source;
  page.ApplyTo(source);
  EXPECT_EQ(NetworkServerTypeMask(source.ServerTypes()), 0x18u);

  TDiscoveryNetworkPage other;
  // A partial set switches the page to selected types.
  other.SetServerTypes(NetworkServerTypeBit(nstServer) | NetworkServerTypeBit(nstWorkstation));
  EXPECT_TRUE(other.SelectedTypesButton()->isChecked());
  EXPECT_EQ(other.ServerTypes(), NetworkServerTypeBit(nstServer) | NetworkServerTypeBit(nstWorkstation));
}

TEST(DiscoveryActiveDirectoryPage, CredentialsOnlyWithTls)
{
  TDiscoveryActiveDirectoryPage page;
  EXPECT_FALSE(page.IncludeDisabledBox()->isChecked());
  // The user field stays disabled until TLS is checked.
  EXPECT_FALSE(page.UserEdit()->isEnabled());
  page.UserEdit()->setText(u"admin"_s);
  page.PasswordEdit()->setText(u"secret"_s);
  // Typed before LDAPS was chosen: still not sent over plain LDAP.
  TActiveDirectorySettings settings = page.Settings();
  EXPECT_TRUE(settings.BindUser.isEmpty());
  EXPECT_TRUE(settings.BindPassword.isEmpty());

  page.TlsBox()->setChecked(true);
  page.IncludeDisabledBox()->setChecked(true);
  EXPECT_TRUE(page.PasswordEdit()->isEnabled());
  settings = page.Settings();
  EXPECT_TRUE(settings.UseTls);
  EXPECT_TRUE(settings.IncludeDisabled);
  EXPECT_EQ(settings.BindUser, u"admin"_s);
  EXPECT_EQ(settings.BindPassword, u"secret"_s);

  // ApplyTo copies the page settings, including the bind user, onto the source.
  TComputerSourceActiveDirectory source;
  page.ApplyTo(source);
  EXPECT_TRUE(source.IncludeDisabled());
  EXPECT_EQ(source.Settings().BindUser, u"admin"_s);
}
