#pragma once

#include "discovery/DiscoverySourceFrame.h"

class QCheckBox;
class QLabel;
class QLineEdit;

// The settings pages of the Hyper-V, RDS, SCCM and WSUS sources, hosted by
// the add-computers wizard. Each copies its controls into a source of its
// kind (ApplyToSource ignores a source of another kind) and tells whether
// the source may start (Validate); Changed is emitted whenever an input
// changes, so the host can check Validate again.
class TManagementSourceFrame : public TDiscoverySourceFrame
{
  Q_OBJECT
public:
  using TDiscoverySourceFrame::TDiscoverySourceFrame;

protected:
  // The description line at the top of every page.
  QLabel *AddDescription(const QString &AText);
  // A labelled edit with a hint (placeholder), named AName for the translator.
  QLineEdit *AddEdit(const QString &AName, const QString &ACaption, const QString &AHint);
  QCheckBox *AddCheckBox(const QString &AName, const QString &ACaption, bool AChecked);
};

class THyperVSourceFrame final : public TManagementSourceFrame
{
  Q_OBJECT
public:
  explicit THyperVSourceFrame(QWidget *AParent = nullptr);
  void ApplyToSource(TComputerSourceBase &ASource) override;

private:
  QLineEdit *FServer;
  QCheckBox *FIncludeOff;
};

class TRDSSourceFrame final : public TManagementSourceFrame
{
  Q_OBJECT
public:
  explicit TRDSSourceFrame(QWidget *AParent = nullptr);
  void ApplyToSource(TComputerSourceBase &ASource) override;

private:
  QLineEdit *FBroker;
  QCheckBox *FIncludeOffline;
};

class TSCCMSourceFrame final : public TManagementSourceFrame
{
  Q_OBJECT
public:
  explicit TSCCMSourceFrame(QWidget *AParent = nullptr);
  void ApplyToSource(TComputerSourceBase &ASource) override;
  // The site code must be empty or three letters or digits.
  bool Validate() const override;

private:
  QLineEdit *FServer;
  QLineEdit *FSiteCode;
  QCheckBox *FIncludeInactive;
};

class TWSUSSourceFrame final : public TManagementSourceFrame
{
  Q_OBJECT
public:
  explicit TWSUSSourceFrame(QWidget *AParent = nullptr);
  void ApplyToSource(TComputerSourceBase &ASource) override;
  // A connection string is required.
  bool Validate() const override;
  // The text of the help button's information box (for this system's kind
  // of connection string).
  static QString HelpText();

private:
  QLineEdit *FConnectionString;
  QLineEdit *FLastContactDays;
};
