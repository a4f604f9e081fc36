/*
 * A modal dialog that lists the computers a discovery source reports as they arrive and lets the
 * user pick one by name. The constructor builds the widgets, hooks the source's two handlers to
 * Add and Completed, and then starts the run. Add keeps one row per name, and Completed sets the
 * status line. Closing the dialog through done, or destroying it, cancels the source. Cancel also
 * clears its handlers, so no queued result reaches a dialog that is gone.
 */
#include "discovery/DiscoveryComputerChooser.h"

#include "common/CommonFormat.h"
#include "discovery/DiscoveryNetwork.h"
#include "languages/LanguagesFormTranslator.h"
#include "languages/LanguagesTranslation.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TdlgSelectComputer::TdlgSelectComputer(QWidget *AParent, TComputerSourcePtr ASource)
  : QDialog(AParent), FSource(std::move(ASource))
{
  setObjectName(u"dlgSelectComputer"_s);
  setWindowTitle(T(u"Select computer"_s));
  resize(460, 360);
  auto *layout = new QVBoxLayout(this);
  tvComputers = new QTreeWidget(this);
  tvComputers->setObjectName(u"tvComputers"_s);
  tvComputers->setRootIsDecorated(false);
  tvComputers->setHeaderLabels({T(u"Name"_s), T(u"Workgroup or domain"_s), T(u"Description"_s)});
  tvComputers->setSortingEnabled(true);
  tvComputers->sortByColumn(0, Qt::AscendingOrder);
  tvComputers->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  layout->addWidget(tvComputers, 1);
  auto *statusRow = new QHBoxLayout;
  lblStatus = new QLabel(T(u"Searching the network..."_s), this);
  lblStatus->setObjectName(u"lblStatus"_s);
  lblStatus->setTextFormat(Qt::PlainText);
  lblStatus->setWordWrap(true);
  pbActivity = new QProgressBar(this);
  pbActivity->setObjectName(u"pbActivity"_s);
  // A range of 0 to 0 makes the bar an indeterminate busy indicator; it is hidden on completion or
  // on close.
  pbActivity->setRange(0, 0);
  pbActivity->setMaximumWidth(120);
  statusRow->addWidget(lblStatus, 1);
  statusRow->addWidget(pbActivity);
  layout->addLayout(statusRow);
  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(Buttons);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(tvComputers, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateOk(); });
  // Double-click or Enter accepts only when a row is actually selected, matching the rule UpdateOk
  // applies to the Ok button.
  connect(tvComputers, &QTreeWidget::itemActivated, this, [this] {
    if (!SelectedName().isEmpty())
      accept();
  });
  UpdateOk();

  // Without a source the dialog still opens, shows the error in the status line and starts no run.
  if (!FSource) {
    Completed(0, T(u"No source to search"_s));
    return;
  }
  // Replaces the base default cstPing before the start; StartDiscovery copies the settings, so
  // this must come before it.
  FSource->SetCheckState(cstNone);
  FSource->SetOnComputerDiscovered(
    [this](TComputerSourceBase &, const TDiscoveredComputer &AComputer) { Add(AComputer); });
  FSource->SetOnComplete(
    [this](TComputerSourceBase &, std::int32_t ACount, const QString &AError) { Completed(ACount, AError); });
  FSource->StartDiscovery();
}

TdlgSelectComputer::~TdlgSelectComputer()
{
  if (FSource)
    FSource->Cancel();
}

void TdlgSelectComputer::done(int AResult)
{
  // Closing in any way stops the search: its late results have nowhere to go.
  if (FSource)
    FSource->Cancel();
  pbActivity->hide();
  QDialog::done(AResult);
}

QString TdlgSelectComputer::SelectedName() const
{
  const QList<QTreeWidgetItem *> selected = tvComputers->selectedItems();
  return selected.isEmpty() ? QString() : selected.first()->text(0);
}

void TdlgSelectComputer::Add(const TDiscoveredComputer &AComputer)
{
  // One row per name: a computer that answers on two addresses is one choice.
  for (int i = 0; i < tvComputers->topLevelItemCount(); ++i)
    if (tvComputers->topLevelItem(i)->text(0).compare(AComputer.Name, Qt::CaseInsensitive) == 0)
      return;
  auto *item = new QTreeWidgetItem(tvComputers, {AComputer.Name, AComputer.GroupName, AComputer.Description});
  if (!AComputer.IPAddress.isEmpty() && AComputer.IPAddress != AComputer.Name)
    item->setToolTip(0, AComputer.IPAddress);
}

void TdlgSelectComputer::Completed(std::int32_t, const QString &AError)
{
  pbActivity->hide();
  // The status counts rows, not ACount, so names merged by Add are counted once; an error is shown
  // even when rows were found.
  const int found = tvComputers->topLevelItemCount();
  if (!AError.isEmpty()) {
    lblStatus->setText(Format(T(u"The search failed: %s"_s), AError));
    lblStatus->setStyleSheet(u"color: #c00000;"_s);
  } else if (found == 0) {
    lblStatus->setText(T(u"No computers found"_s));
  } else {
    lblStatus->setText(Format(T(u"Computers found: %d"_s), found));
  }
}

void TdlgSelectComputer::UpdateOk() { Buttons->button(QDialogButtonBox::Ok)->setEnabled(!SelectedName().isEmpty()); }

QString BrowseNetworkComputer(QWidget *AParent)
{
  // The pointer from MakeComputerSource is the dialog's only copy, so when the dialog is destroyed
  // at the end of this function the run is cancelled. SelectedName is read after exec while the
  // dialog still exists.
  TdlgSelectComputer dialog(AParent, MakeComputerSource<TComputerSourceNetwork>());
  TranslateForm(&dialog);
  if (dialog.exec() != QDialog::Accepted)
    return {};
  return dialog.SelectedName();
}
