#pragma once

#include "discovery/DiscoveryIPRange.h"
#include "discovery/DiscoverySourceFrame.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The IP range source's settings page.
class TIPRangeSourceFrame : public TDiscoverySourceFrame
{
  Q_OBJECT

public:
  explicit TIPRangeSourceFrame(QWidget *AParent = nullptr);

  void ApplyToSource(TComputerSourceBase &ASource) override;
  // Both boxes hold IPv4 addresses.
  bool Validate() const override;
  // A range of more than IPRangeUnconfirmedLimit addresses is scanned only
  // when the user agrees.
  bool ConfirmStart() override;

  // For the "Detect" button; tests replace the chooser dialog.
  void SetAddressChooser(TLocalAddressChooser AChooser) { FChooser = std::move(AChooser); }

  QLineEdit *edtStartIP = nullptr;
  QLineEdit *edtStopIP = nullptr;
  QPushButton *btnDetect = nullptr;
  QPushButton *btnMask16 = nullptr;
  QPushButton *btnMask24 = nullptr;
  QCheckBox *chkResolveNames = nullptr;
  QCheckBox *chkOnlyLive = nullptr;
  QRadioButton *rbNoGroups = nullptr;
  QRadioButton *rbSingleRange = nullptr;
  QRadioButton *rbBySubnet = nullptr;
  QComboBox *cbSubnetMask = nullptr;
  QComboBox *cbSubnetFormat = nullptr;

private:
  void Detect();
  void Widen(int APrefixLength);
  void UpdateControls();

  TLocalAddressChooser FChooser;
  bool FLargeRangeConfirmed = false;
};

// The "Local IP address" dialog: one line per address, the first selected;
// true with the range of the chosen address's subnet.
bool ShowDlgDetectLocalIPRange(const TIPAddressEnumerator &AAddresses, QString &AStart, QString &AStop,
                               QWidget *AParent = nullptr);
