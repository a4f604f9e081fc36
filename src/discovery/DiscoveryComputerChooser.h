#pragma once

#include "discovery/DiscoveryBase.h"

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QProgressBar;
class QTreeWidget;

// "Select computer": the computers a source finds (the network source for
// the computer dialog's browse button), listed as they arrive; the user picks
// one. The run starts with the dialog and stops when it closes.
class TdlgSelectComputer : public QDialog
{
  Q_OBJECT
public:
  TdlgSelectComputer(QWidget *AParent, TComputerSourcePtr ASource);
  ~TdlgSelectComputer() override;

  // The chosen computer's name; empty while none is selected.
  QString SelectedName() const;
  bool IsRunning() const { return FSource && FSource->IsRunning(); }
  void done(int AResult) override;

  QTreeWidget *tvComputers = nullptr;
  QLabel *lblStatus = nullptr;
  QProgressBar *pbActivity = nullptr;
  QDialogButtonBox *Buttons = nullptr;

private:
  void Add(const TDiscoveredComputer &AComputer);
  void Completed(std::int32_t ACount, const QString &AError);
  void UpdateOk();

  TComputerSourcePtr FSource;
};

// The computer dialog's browser: runs the chooser over the network source;
// the chosen name, or empty when the user cancelled.
QString BrowseNetworkComputer(QWidget *AParent);
