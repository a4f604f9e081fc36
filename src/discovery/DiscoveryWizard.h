#pragma once

#include "discovery/DiscoveryBase.h"
#include "discovery/DiscoveryImport.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <map>
#include <utility>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TComputerListController;
class TDiscoverySourceFrame;

// The add-computers wizard: choose a source and set it up ("Import from"),
// run it and watch the found computers arrive ("Search"), then choose where
// they go and what to do with names already in the list ("Finish"). Nothing
// enters the list before "Finish". At most one run exists at a time; going
// back to the first card, Cancel, closing and destruction stop it, and what
// it had queued never reaches the tree.
class TdlgWizardComputerList : public QDialog
{
  Q_OBJECT

public:
  enum TCard
  {
    wcImportFrom,
    wcSearch,
    wcFinish
  };

  explicit TdlgWizardComputerList(TComputerListController &AManager, QWidget *AParent = nullptr);
  ~TdlgWizardComputerList() override;

  const QStringList &GetImportedNames() const { return FImportedNames; }

  TCard CurrentCard() const;
  TComputerSourceBase *CurrentSource() const { return FCurrentSource.get(); }
  TDiscoverySourceFrame *CurrentFrame() const { return FCurrentFrame; }
  // How a run's error is shown (an error box); tests record it instead.
  void SetErrorPresenter(std::function<void(const QString &)> APresenter) { FShowError = std::move(APresenter); }

  // --- controls (named for the language files)
  QStackedWidget *pnlCards = nullptr;
  QComboBox *cbSource = nullptr;
  QWidget *pnlSourceHost = nullptr;
  QLabel *lblFound = nullptr;
  QProgressBar *pbActivity = nullptr;
  QTreeWidget *tvFound = nullptr;
  QLabel *lblSkipped = nullptr;
  QRadioButton *rbKeepGrouping = nullptr;
  QRadioButton *rbNewGroup = nullptr;
  QLineEdit *edtNewGroup = nullptr;
  QRadioButton *rbExistingGroup = nullptr;
  QComboBox *cbExistingGroup = nullptr;
  QRadioButton *rbAddDuplicate = nullptr;
  QRadioButton *rbSkipDuplicates = nullptr;
  QRadioButton *rbReplaceExisting = nullptr;
  QPushButton *btnBack = nullptr;
  QPushButton *btnNext = nullptr;
  QPushButton *btnFinish = nullptr;
  QPushButton *btnCancel = nullptr;

public slots:
  void done(int AResult) override;

private:
  QWidget *CreateImportCard();
  QWidget *CreateSearchCard();
  QWidget *CreateFinishCard();
  void SelectSource(int AIndex);
  bool CurrentSourceAvailable() const;
  void Next();
  void Back();
  void Finish();
  void StartRun();
  void StopRun();
  void ComputerFound(const TDiscoveredComputer &AComputer);
  void RunComplete(const QString &AError);
  void PrepareFinishCard();
  void UpdateButtons();
  void UpdateTargetControls();
  void SetGroupNodeText(QTreeWidgetItem *ANode);

  TComputerListController &FManager;
  TComputerSourcePtr FCurrentSource;
  std::vector<TComputerSourceClass> FSourceClasses;
  // Per entry of FSourceClasses: this system cannot run the source.
  std::vector<bool> FUnavailable;
  std::map<TSourceID, TDiscoverySourceFrame *> FSourceFrames;
  TDiscoverySourceFrame *FCurrentFrame = nullptr;
  QStringList FImportedNames;
  QString FGeneratedGroupName;
  TWizardFoundTree FFound;
  std::function<void(const QString &)> FShowError;
};

// Opens the wizard modally over AOwner; true with the names added when it
// ended with "Finish".
std::pair<bool, QStringList> ShowAddComputersWizard(TComputerListController &AManager, QWidget *AOwner);
