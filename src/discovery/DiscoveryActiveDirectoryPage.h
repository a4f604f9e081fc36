#pragma once

#include "discovery/DiscoveryActiveDirectory.h"

#include "discovery/DiscoverySourceFrame.h"

class QCheckBox;
class QLineEdit;

// The Active Directory source's settings in the add-computers wizard. The
// connection fields may stay empty: the machine's own domain with the
// user's logon. A user name and password are asked for only with LDAPS.
class TDiscoveryActiveDirectoryPage : public TDiscoverySourceFrame
{
  Q_OBJECT
public:
  explicit TDiscoveryActiveDirectoryPage(QWidget *AParent = nullptr);

  TActiveDirectorySettings Settings() const;
  void SetSettings(const TActiveDirectorySettings &ASettings);
  void ApplyTo(TComputerSourceActiveDirectory &ASource) const;
  // The wizard's copy into a new source of this page's kind.
  void ApplyToSource(TComputerSourceBase &ASource) override
  {
    if (auto *source = dynamic_cast<TComputerSourceActiveDirectory *>(&ASource))
      ApplyTo(*source);
  }

  QCheckBox *IncludeDisabledBox() const { return FIncludeDisabled; }
  QCheckBox *TlsBox() const { return FTls; }
  QLineEdit *UserEdit() const { return FUser; }
  QLineEdit *PasswordEdit() const { return FPassword; }

private:
  void UpdateEnabled();

  QCheckBox *FIncludeDisabled = nullptr;
  QLineEdit *FServer = nullptr;
  QCheckBox *FTls = nullptr;
  QLineEdit *FCACert = nullptr;
  QLineEdit *FUser = nullptr;
  QLineEdit *FPassword = nullptr;
};
