/*
 * Builds the network source's settings page: a choice between all types and selected types, plus
 * one check box per server-type family. ServerTypes and SetServerTypes convert between the
 * controls and a TNetworkServerTypes bit set, and ApplyTo writes that set into a
 * TComputerSourceNetwork. UpdateEnabled keeps the controls' enabled state in step with the radio
 * choice and browser availability.
 */
#include "discovery/DiscoveryNetworkPage.h"

#include "languages/LanguagesTranslation.h"
#include "platform/NetworkBrowser.h"

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TDiscoveryNetworkPage::TDiscoveryNetworkPage(QWidget *AParent) : TDiscoverySourceFrame(AParent)
{
  setObjectName(u"DiscoveryNetworkPage"_s);
  // A browser is created only to ask whether one is available; the answer picks the description
  // and later disables the type controls.
  FBrowserAvailable = platform::CreateNetworkBrowser()->IsAvailable();
  auto *layout = new QVBoxLayout(this);
  auto *description = new QLabel(
    FBrowserAvailable ? T(u"Browse Windows Network using NetBIOS. Works best with legacy protocols enabled."_s)
                      : T(u"Finds the Windows computers on the local network that answer a WS-Discovery probe "
                          "(network discovery turned on), with their workgroup or domain."_s),
    this);
  description->setWordWrap(true);
  layout->addWidget(description);
  FAll = new QRadioButton(T(u"All computer types"_s), this);
  FSelected = new QRadioButton(T(u"Only selected types"_s), this);
  layout->addWidget(FAll);
  layout->addWidget(FSelected);
  // Each type box starts checked and is indented under the radio buttons.
  auto addBox = [&](const QString &ACaption) {
    auto *box = new QCheckBox(ACaption, this);
    box->setChecked(true);
    box->setContentsMargins(20, 0, 0, 0);
    layout->addWidget(box);
    return box;
  };
  FDomainControllers = addBox(T(u"Domain controllers"_s));
  FServers = addBox(T(u"Servers"_s));
  FTerminalServers = addBox(T(u"Terminal servers"_s));
  FSQLServers = addBox(T(u"SQL servers"_s));
  FWorkstations = addBox(T(u"Workstations"_s));
  layout->addStretch(1);
  FAll->setChecked(true);
  connect(FAll, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
  connect(FSelected, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
  UpdateEnabled();
}

QCheckBox *TDiscoveryNetworkPage::TypeBox(TNetworkServerType AType) const
{
  switch (AType) {
  case nstWorkstation:
    return FWorkstations;
  case nstServer:
    return FServers;
  case nstSQLServer:
    return FSQLServers;
  case nstDomainController:
  // Both domain controller kinds share one box.
  case nstBackupDC:
    return FDomainControllers;
  case nstTerminalServer:
    return FTerminalServers;
  }
  return nullptr;
}

void TDiscoveryNetworkPage::UpdateEnabled()
{
  FAll->setEnabled(FBrowserAvailable);
  FSelected->setEnabled(FBrowserAvailable);
  for (QCheckBox *box : {FDomainControllers, FServers, FTerminalServers, FSQLServers, FWorkstations})
    box->setEnabled(FBrowserAvailable && FSelected->isChecked());
}

TNetworkServerTypes TDiscoveryNetworkPage::ServerTypes() const
{
  if (FAll->isChecked())
    return AllNetworkServerTypes;
  // With nothing checked the result is 0, which NetworkServerTypeMask treats as all types.
  TNetworkServerTypes types = 0;
  if (FDomainControllers->isChecked())
    types |= NetworkServerTypeBit(nstDomainController) | NetworkServerTypeBit(nstBackupDC);
  if (FServers->isChecked())
    types |= NetworkServerTypeBit(nstServer);
  if (FTerminalServers->isChecked())
    types |= NetworkServerTypeBit(nstTerminalServer);
  if (FSQLServers->isChecked())
    types |= NetworkServerTypeBit(nstSQLServer);
  if (FWorkstations->isChecked())
    types |= NetworkServerTypeBit(nstWorkstation);
  return types;
}

void TDiscoveryNetworkPage::SetServerTypes(TNetworkServerTypes ATypes)
{
  // The set counts as all only when all six bits are set; higher bits are ignored. For example,
  // 0x03 selects Only selected types with Workstations and Servers checked and the rest cleared,
  // and either domain controller bit checks that box.
  const bool all = (ATypes & AllNetworkServerTypes) == AllNetworkServerTypes;
  (all ? FAll : FSelected)->setChecked(true);
  // With all types chosen, the boxes keep whatever state they had.
  if (!all) {
    FDomainControllers->setChecked(ATypes &
                                   (NetworkServerTypeBit(nstDomainController) | NetworkServerTypeBit(nstBackupDC)));
    FServers->setChecked(ATypes & NetworkServerTypeBit(nstServer));
    FTerminalServers->setChecked(ATypes & NetworkServerTypeBit(nstTerminalServer));
    FSQLServers->setChecked(ATypes & NetworkServerTypeBit(nstSQLServer));
    FWorkstations->setChecked(ATypes & NetworkServerTypeBit(nstWorkstation));
  }
  // UpdateEnabled is called directly because setChecked on an already checked radio button emits
  // no toggled signal.
  UpdateEnabled();
}

void TDiscoveryNetworkPage::ApplyTo(TComputerSourceNetwork &ASource) const { ASource.SetServerTypes(ServerTypes()); }
