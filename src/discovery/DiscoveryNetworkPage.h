#pragma once

#include "discovery/DiscoveryNetwork.h"

#include "discovery/DiscoverySourceFrame.h"

class QCheckBox;
class QLabel;
class QRadioButton;

// The network source's settings in the add-computers wizard: all computer
// types, or only the checked ones. Where the platform has no network browser
// the probe cannot tell the types apart, so the choice is shown disabled.
class TDiscoveryNetworkPage : public TDiscoverySourceFrame
{
  Q_OBJECT
public:
  explicit TDiscoveryNetworkPage(QWidget *AParent = nullptr);

  // The set the controls stand for; "Domain controllers" means both kinds.
  TNetworkServerTypes ServerTypes() const;
  void SetServerTypes(TNetworkServerTypes ATypes);
  void ApplyTo(TComputerSourceNetwork &ASource) const;
  // The wizard's copy into a new source of this page's kind.
  void ApplyToSource(TComputerSourceBase &ASource) override
  {
    if (auto *source = dynamic_cast<TComputerSourceNetwork *>(&ASource))
      ApplyTo(*source);
  }

  QRadioButton *AllTypesButton() const { return FAll; }
  QRadioButton *SelectedTypesButton() const { return FSelected; }
  QCheckBox *TypeBox(TNetworkServerType AType) const;

private:
  void UpdateEnabled();

  QRadioButton *FAll = nullptr;
  QRadioButton *FSelected = nullptr;
  QCheckBox *FDomainControllers = nullptr;
  QCheckBox *FServers = nullptr;
  QCheckBox *FTerminalServers = nullptr;
  QCheckBox *FSQLServers = nullptr;
  QCheckBox *FWorkstations = nullptr;
  bool FBrowserAvailable = true;
};
