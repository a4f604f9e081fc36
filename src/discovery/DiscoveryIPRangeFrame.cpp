/*
 * Builds the IP range source's settings page and the local-address chooser dialog it opens.
 * ApplyToSource reads the page's edit boxes, check boxes, radio buttons and combo boxes back into
 * a TComputerSourceIPRange. Validate and ConfirmStart guard the start of a run. "Detect" goes
 * through FChooser, which by default shows ShowDlgDetectLocalIPRange, and fills both boxes with
 * the chosen subnet's host range; "/16" and "/24" widen the start address to that subnet. A large
 * range needs a Yes answer once, and any edit of either box clears that answer again.
 */
#include "discovery/DiscoveryIPRangeFrame.h"

#include "common/CommonFormat.h"
#include "languages/LanguagesFormTranslator.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"
#include "network/NetworkIPv4.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Logging category for every debug message of the address chooser dialog.
const QString AddressesCategory = u"IPAddresses"_s;

// Sets the object name and returns the same pointer, so a widget can be created, named and
// assigned in one expression.
template <class W> W *Named(W *AWidget, const QString &AName)
{
  AWidget->setObjectName(AName);
  return AWidget;
}
} // namespace

TIPRangeSourceFrame::TIPRangeSourceFrame(QWidget *AParent) : TDiscoverySourceFrame(AParent)
{
  setObjectName(u"TIPRangeSourceFrame"_s);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *description = Named(new QLabel(T(u"Scan IP range using parallel ping. Use \"Detect\" for auto-fill, /16 and "
                                         "/24 for subnet masks."_s)),
                            u"lblDescription"_s);
  description->setWordWrap(true);
  layout->addWidget(description);

  auto *grid = new QGridLayout();
  edtStartIP = Named(new QLineEdit(), u"edtStartIP"_s);
  edtStopIP = Named(new QLineEdit(), u"edtStopIP"_s);
  edtStartIP->setPlaceholderText(u"192.168.1.1"_s);
  edtStopIP->setPlaceholderText(u"192.168.1.254"_s);
  auto *startLabel = Named(new QLabel(T(u"Start IP"_s)), u"lblStartIP"_s);
  auto *stopLabel = Named(new QLabel(T(u"Stop IP"_s)), u"lblStopIP"_s);
  startLabel->setBuddy(edtStartIP);
  stopLabel->setBuddy(edtStopIP);
  btnDetect = Named(new QPushButton(T(u"Detect"_s)), u"btnDetect"_s);
  btnMask16 = Named(new QPushButton(u"/16"_s), u"btnMask16"_s);
  btnMask24 = Named(new QPushButton(u"/24"_s), u"btnMask24"_s);
  grid->addWidget(startLabel, 0, 0);
  grid->addWidget(edtStartIP, 0, 1);
  grid->addWidget(btnDetect, 0, 2);
  grid->addWidget(stopLabel, 1, 0);
  grid->addWidget(edtStopIP, 1, 1);
  auto *maskButtons = new QHBoxLayout();
  maskButtons->addWidget(btnMask16);
  maskButtons->addWidget(btnMask24);
  grid->addLayout(maskButtons, 1, 2);
  layout->addLayout(grid);

  chkResolveNames = Named(new QCheckBox(T(u"Resolve computer names"_s)), u"chkResolveNames"_s);
  chkOnlyLive = Named(new QCheckBox(T(u"Add only responding hosts"_s)), u"chkOnlyLive"_s);
  chkResolveNames->setChecked(true);
  chkOnlyLive->setChecked(true);
  layout->addWidget(chkResolveNames);
  layout->addWidget(chkOnlyLive);

  auto *naming = Named(new QGroupBox(T(u"Group naming"_s)), u"gbGroupNaming"_s);
  auto *namingLayout = new QGridLayout(naming);
  rbNoGroups = Named(new QRadioButton(T(u"No groups"_s)), u"rbNoGroups"_s);
  rbSingleRange = Named(new QRadioButton(T(u"Single range (192.168.1.1 - 192.168.1.254)"_s)), u"rbSingleRange"_s);
  rbBySubnet = Named(new QRadioButton(T(u"By subnet"_s)), u"rbBySubnet"_s);
  rbBySubnet->setChecked(true);
  // The button group keeps the three naming choices mutually exclusive; By subnet starts checked.
  auto *namingGroup = new QButtonGroup(this);
  for (QRadioButton *button : {rbNoGroups, rbSingleRange, rbBySubnet})
    namingGroup->addButton(button);
  cbSubnetMask = Named(new QComboBox(), u"cbSubnetMask"_s);
  // The item order must follow TIPRangeSubnetMask, because ApplyToSource turns the row index
  // straight into that enum, up to smClass8.
  cbSubnetMask->addItems({u"/24 (255.255.255.0)"_s, u"/16 (255.255.0.0)"_s, u"/8 (255.0.0.0)"_s});
  cbSubnetFormat = Named(new QComboBox(), u"cbSubnetFormat"_s);
  // Likewise, the row order here must follow TIPRangeSubnetFormat up to sfCIDR.
  cbSubnetFormat->addItems({T(u"Wildcard (192.168.1.x)"_s), T(u"CIDR (192.168.1.0/24)"_s)});
  namingLayout->addWidget(rbNoGroups, 0, 0, 1, 4);
  namingLayout->addWidget(rbSingleRange, 1, 0, 1, 4);
  namingLayout->addWidget(rbBySubnet, 2, 0, 1, 4);
  namingLayout->addWidget(Named(new QLabel(T(u"Mask"_s)), u"lblSubnetMask"_s), 3, 0);
  namingLayout->addWidget(cbSubnetMask, 3, 1);
  namingLayout->addWidget(Named(new QLabel(T(u"Format"_s)), u"lblSubnetFormat"_s), 3, 2);
  namingLayout->addWidget(cbSubnetFormat, 3, 3);
  layout->addWidget(naming);
  layout->addStretch(1);

  // The default chooser shows the address dialog over this page; SetAddressChooser can replace it.
  FChooser = [this](const TIPAddressEnumerator &AAddresses, QString &AStart, QString &AStop) {
    return ShowDlgDetectLocalIPRange(AAddresses, AStart, AStop, this);
  };
  connect(btnDetect, &QPushButton::clicked, this, [this] { Detect(); });
  connect(btnMask16, &QPushButton::clicked, this, [this] { Widen(16); });
  connect(btnMask24, &QPushButton::clicked, this, [this] { Widen(24); });
  for (QLineEdit *edit : {edtStartIP, edtStopIP})
    connect(edit, &QLineEdit::textChanged, this, [this] {
      FLargeRangeConfirmed = false;
      emit Changed();
    });
  connect(rbBySubnet, &QRadioButton::toggled, this, [this] { UpdateControls(); });
  // By subnet was checked before this connection existed, so the mask and format boxes get their
  // initial enabled state here.
  UpdateControls();
}

void TIPRangeSourceFrame::UpdateControls()
{
  cbSubnetMask->setEnabled(rbBySubnet->isChecked());
  cbSubnetFormat->setEnabled(rbBySubnet->isChecked());
}

void TIPRangeSourceFrame::Detect()
{
  // DetectLocalIPRange receives the chooser; when the result is not Found, both boxes keep their
  // text.
  const TIPRangeResult result = DetectLocalIPRange(false, FChooser);
  if (!result.Found)
    return;
  edtStartIP->setText(result.StartIP);
  edtStopIP->setText(result.StopIP);
}

void TIPRangeSourceFrame::Widen(int APrefixLength)
{
  QString start, stop;
  // Only the start box's text is widened; when WidenToSubnet fails neither box changes, otherwise
  // both are overwritten with the subnet's bounds.
  if (!WidenToSubnet(edtStartIP->text(), APrefixLength, start, stop))
    return;
  edtStartIP->setText(start);
  edtStopIP->setText(stop);
}

// Only the form of each address is checked; a start above the stop is not rejected here.
bool TIPRangeSourceFrame::Validate() const { return IsValidIPv4(edtStartIP->text()) && IsValidIPv4(edtStopIP->text()); }

bool TIPRangeSourceFrame::ConfirmStart()
{
  const std::uint64_t size = TComputerSourceIPRange::RangeSize(edtStartIP->text(), edtStopIP->text());
  // A range within the limit, or one the user already accepted since the boxes last changed,
  // starts without asking.
  if (size <= IPRangeUnconfirmedLimit || FLargeRangeConfirmed)
    return true;
  // No is the default button. The answer is remembered, so after Yes a later call for the same
  // range does not ask again, while after No it asks again.
  FLargeRangeConfirmed =
    QMessageBox::question(
      this, T(u"Confirm"_s),
      Format(T(u"The range holds %d addresses; scanning it takes a long time. Scan it anyway?"_s), size),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
  return FLargeRangeConfirmed;
}

void TIPRangeSourceFrame::ApplyToSource(TComputerSourceBase &ASource)
{
  // Sources of another kind are left untouched.
  auto *source = dynamic_cast<TComputerSourceIPRange *>(&ASource);
  if (!source)
    return;
  source->StartIP = edtStartIP->text();
  source->StopIP = edtStopIP->text();
  source->ResolveNames = chkResolveNames->isChecked();
  source->OnlyLive = chkOnlyLive->isChecked();
  // The radio buttons are tested in order: No groups, then Single range, otherwise by subnet.
  source->GroupNaming = rbNoGroups->isChecked() ? gnNone : rbSingleRange->isChecked() ? gnRange : gnSubnet;
  // Clamping maps a combo box with no current row (index -1) to the first enum value and caps the
  // index at the enum's last member.
  source->SubnetMask = TIPRangeSubnetMask(std::clamp(cbSubnetMask->currentIndex(), 0, int(smClass8)));
  source->SubnetFormat = TIPRangeSubnetFormat(std::clamp(cbSubnetFormat->currentIndex(), 0, int(sfCIDR)));
  // Passes on whether the user already accepted a large range in ConfirmStart.
  source->LargeRangeConfirmed = FLargeRangeConfirmed;
}

bool ShowDlgDetectLocalIPRange(const TIPAddressEnumerator &AAddresses, QString &AStart, QString &AStop,
                               QWidget *AParent)
{
  // With no addresses the dialog is never shown and the call fails.
  if (AAddresses.IsEmpty()) {
    LogDebug(AddressesCategory, u"ShowDlgDetectLocalIPRange called with empty address list"_s);
    return false;
  }
  // The dialog lives on the stack; its layout and every widget in it are owned by the dialog and
  // go with it.
  QDialog dialog(AParent);
  dialog.setObjectName(u"TdlgDetectLocalIPRange"_s);
  dialog.setWindowTitle(T(u"Local IP address"_s));
  auto *layout = new QVBoxLayout(&dialog);
  layout->addWidget(Named(new QLabel(T(u"Select IP address"_s)), u"lblSelect"_s));
  auto *list = Named(new QComboBox(), u"cbAddresses"_s);
  for (const TIPAddressInfo &info : AAddresses)
    list->addItem(Format(T(u"%s (%s)"_s), info.IPAddress, info.AdapterName));
  list->setCurrentIndex(0);
  layout->addWidget(list);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setText(T(u"OK"_s));
  buttons->button(QDialogButtonBox::Cancel)->setText(T(u"Cancel"_s));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  TranslateForm(&dialog);
  // Room for the whole title beside the title bar's icon and buttons.
  dialog.setMinimumWidth(dialog.fontMetrics().horizontalAdvance(dialog.windowTitle()) + 160);
  LogDebug(AddressesCategory, u"Showing IP range selection dialog with %d options"_s, AAddresses.Count());
  // A negative row means nothing is selected and is treated like a cancel.
  if (dialog.exec() != QDialog::Accepted || list->currentIndex() < 0) {
    LogDebug(AddressesCategory, u"User cancelled IP range selection dialog"_s);
    return false;
  }
  // The combo's row indexes Addresses(); the rows were added by iterating the same list.
  const TIPAddressInfo &chosen = AAddresses.Addresses()[std::size_t(list->currentIndex())];
  // The start and stop of the chosen address's subnet come from its IP and mask; if
  // CalcSubnetHostRange fails, false is returned.
  if (!CalcSubnetHostRange(chosen.IPAddress, chosen.IPMask, AStart, AStop)) {
    LogDebug(AddressesCategory, u"Failed to calculate IP range for selected adapter"_s);
    return false;
  }
  LogDebug(AddressesCategory, u"User selected IP range: %s - %s"_s, AStart, AStop);
  return true;
}
