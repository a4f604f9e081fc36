/*
 * Edits one tool in a modal form. The constructor builds the fields and fills the icon grid from
 * the image list. It then derives the kind from the stored file name: an internal marker selects
 * the shut-down or send-message entry and locks the program field, and any other text is a
 * standard command. Edits to the kind, name and program keep the OK button and the password
 * warning current. accept() repeats the OK rules with a message, and Values() turns the fields
 * back into trimmed values, writing the marker for an internal kind.
 */
#include "tools/CommandListEditor.h"

#include "common/CommonFormat.h"
#include "common/CommonText.h"
#include "languages/LanguagesFormTranslator.h"
#include "languages/LanguagesTranslation.h"
#include "tools/CommandListArguments.h"
#include "tools/CommandListModel.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Holds each icon item's image name; the "(none)" item stores an empty string, which Values()
// returns as no image.
constexpr int ImageNameRole = Qt::UserRole + 1;
constexpr int ToolIconSize = 24;

// Maps a combo row to a kind: 0 is standard, 1 shut down and 2 send message. This must match the
// order of the items added to cmbCommandType and the reverse mapping applied when the dialog
// opens.
TInternalCommandType TypeOfIndex(int AIndex)
{
  return AIndex == 1 ? ictShutdown : AIndex == 2 ? ictSendMessage : ictNone;
}

} // namespace

TToolEditorDialog::TToolEditorDialog(QWidget *AParent, const TToolEditorValues &AValues,
                                     const TCategorizedImageList *AImages)
  : QDialog(AParent)
{
  setObjectName(u"TToolEditorDialog"_s);
  // A blank or blanks-only name is taken to mean a new tool.
  setWindowTitle(Trim(AValues.Name).isEmpty() ? T(u"Add tool"_s) : T(u"Edit tool"_s));
  edName = new QLineEdit(AValues.Name, this);
  edName->setObjectName(u"edName"_s);
  cmbCommandType = new QComboBox(this);
  cmbCommandType->setObjectName(u"cmbCommandType"_s);
  cmbCommandType->addItems({T(u"Standard command"_s), T(u"Shut down command"_s), T(u"Send message command"_s)});
  edFileName = new QLineEdit(this);
  edFileName->setObjectName(u"edFileName"_s);
  btnBrowseFile = new QPushButton(u"..."_s, this);
  btnBrowseFile->setObjectName(u"btnBrowseFile"_s);
  cmbOperation = new QComboBox(this);
  cmbOperation->setObjectName(u"cmbOperation"_s);
  cmbOperation->addItems(ShellOperationCaptions());
  edParameters = new QLineEdit(AValues.Parameters, this);
  edParameters->setObjectName(u"edParameters"_s);
  edDirectory = new QLineEdit(AValues.Directory, this);
  edDirectory->setObjectName(u"edDirectory"_s);
  btnBrowseDirectory = new QPushButton(u"..."_s, this);
  btnBrowseDirectory->setObjectName(u"btnBrowseDirectory"_s);
  lvIcons = new QListWidget(this);
  lvIcons->setObjectName(u"lvIcons"_s);
  // One cell per image, all alike: the images at one size and the captions
  // wrapped inside their cell, so that neither overlaps its neighbour.
  lvIcons->setViewMode(QListView::IconMode);
  lvIcons->setMovement(QListView::Static);
  lvIcons->setResizeMode(QListView::Adjust);
  lvIcons->setWrapping(true);
  lvIcons->setWordWrap(true);
  lvIcons->setUniformItemSizes(true);
  lvIcons->setTextElideMode(Qt::ElideRight);
  lvIcons->setIconSize(QSize(ToolIconSize, ToolIconSize));
  // The cell width is the larger of three icon widths and twelve average characters; with a
  // 24-pixel icon and a 7-pixel average character that is max(72, 84) = 84.
  const int CellWidth = std::max(ToolIconSize * 3, lvIcons->fontMetrics().averageCharWidth() * 12);
  // Leaves room for the icon, two caption lines and 8 pixels of padding; the list's height is then
  // kept between one and two rows of cells.
  const int CellHeight = ToolIconSize + lvIcons->fontMetrics().lineSpacing() * 2 + 8;
  lvIcons->setGridSize(QSize(CellWidth, CellHeight));
  lvIcons->setMinimumHeight(CellHeight + 8);
  lvIcons->setMaximumHeight(CellHeight * 2 + 8);
  // Row 0 is always the no-image choice, so a current item exists even when no image list is
  // passed.
  auto *None = new QListWidgetItem(T(u"(none)"_s), lvIcons);
  None->setData(ImageNameRole, QString());
  if (AImages) {
    QStringList Names = AImages->keys();
    Names.sort();
    for (const QString &Name : Names) {
      // Disabled variants are skipped, so only the normal image of each name is offered.
      if (Name.endsWith(u"_Disabled"_s))
        continue;
      auto *Entry = new QListWidgetItem(AImages->value(Name), Name, lvIcons);
      Entry->setData(ImageNameRole, Name);
    }
  }
  // Row 0 is selected first, so a stored image name that is not found falls back to no image.
  lvIcons->setCurrentRow(0);
  for (int i = 0; i < lvIcons->count(); ++i)
    if (!AValues.ImageName.isEmpty() && lvIcons->item(i)->data(ImageNameRole).toString() == AValues.ImageName) {
      lvIcons->setCurrentRow(i);
      lvIcons->scrollToItem(lvIcons->item(i), QAbstractItemView::PositionAtCenter);
    }
  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto *FileRow = new QHBoxLayout;
  FileRow->addWidget(edFileName);
  FileRow->addWidget(btnBrowseFile);
  auto *DirectoryRow = new QHBoxLayout;
  DirectoryRow->addWidget(edDirectory);
  DirectoryRow->addWidget(btnBrowseDirectory);
  auto *Form = new QFormLayout(this);
  Form->addRow(T(u"Name"_s), edName);
  Form->addRow(T(u"Command type"_s), cmbCommandType);
  Form->addRow(T(u"Program"_s), FileRow);
  lblOperation = new QLabel(T(u"Operation"_s), this);
  Form->addRow(lblOperation, cmbOperation);
  Form->addRow(T(u"Parameters"_s), edParameters);
  Form->addRow(T(u"Working folder"_s), DirectoryRow);
  Form->addRow(T(u"Icon"_s), lvIcons);
  auto *Placeholders = new QLabel(
    T(u"Placeholders: %computer_name%, %computer_ip%, %user_name%, %user_password%, %path%, %session_id%"_s) + u"\n"_s +
      Format(T(u"The password without the command line: %s (standard input), %s (environment variable NAME)"_s),
             QString::fromUtf16(PasswordInputForm), QString::fromUtf16(PasswordEnvironmentForm)),
    this);
  Placeholders->setWordWrap(true);
  Form->addRow(Placeholders);
  lblPasswordWarning = new QLabel(
    Format(T(u"Warning: the password will be on the program's command line, which every user of this computer "
             "can read. If the program can take it from its standard input or an environment variable, use %s or "
             "%s in the parameters instead."_s),
           QString::fromUtf16(PasswordInputForm), QString::fromUtf16(PasswordEnvironmentForm)),
    this);
  lblPasswordWarning->setObjectName(u"lblPasswordWarning"_s);
  lblPasswordWarning->setWordWrap(true);
  lblPasswordWarning->setStyleSheet(u"color: #a00000"_s);
  Form->addRow(lblPasswordWarning);
  Form->addRow(Buttons);
  resize(520, 420);

  // The kind comes from the trimmed file name: a stored internal marker reopens as its kind with
  // the marker in the field, while any other text stays as the program.
  const TInternalCommandType Type = InternalCommandTypeOf(Trim(AValues.FileName));
  cmbCommandType->setCurrentIndex(Type == ictShutdown ? 1 : Type == ictSendMessage ? 2 : 0);
  edFileName->setText(Type == ictNone ? AValues.FileName : InternalCommandMarker(Type));
  cmbOperation->setCurrentIndex(ShellOperationIndex(Trim(AValues.Operation)));
  // Called once by hand, before the signal is connected below, so the field states and the OK
  // button match the initial kind.
  CommandTypeChanged();

  connect(cmbCommandType, &QComboBox::currentIndexChanged, this, [this] { CommandTypeChanged(); });
  connect(edName, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  connect(edFileName, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  // The warning watches all three templates, because PasswordInArguments checks the program, the
  // parameters and the directory.
  for (QLineEdit *Edit : {edFileName, edParameters, edDirectory})
    connect(Edit, &QLineEdit::textChanged, this, [this] { UpdatePasswordWarning(); });
  UpdatePasswordWarning();
  connect(btnBrowseFile, &QPushButton::clicked, this, [this] {
    // The file picker opens in the folder of the current program path.
    const QString Start = QFileInfo(edFileName->text()).absolutePath();
    const QString File = QFileDialog::getOpenFileName(this, T(u"Select program"_s), Start, T(u"All files (*)"_s));
    if (!File.isEmpty())
      edFileName->setText(File);
  });
  connect(btnBrowseDirectory, &QPushButton::clicked, this, [this] {
    const QString Folder = QFileDialog::getExistingDirectory(this, T(u"Working folder"_s), edDirectory->text());
    if (!Folder.isEmpty())
      edDirectory->setText(Folder);
  });
}

// Switching to an internal kind writes its marker into the program field and locks it, then
// refreshes the OK button.
void TToolEditorDialog::CommandTypeChanged()
{
  const TInternalCommandType Type = TypeOfIndex(cmbCommandType->currentIndex());
  const bool Internal = Type != ictNone;
  if (Internal)
    edFileName->setText(InternalCommandMarker(Type));
  else {
    // Back to a standard tool: a marker left in the field is no program.
    const QString File = Trim(edFileName->text());
    // Any text of at least two characters that starts and ends with '%' is treated as a leftover
    // marker and cleared; a lone "%" is kept.
    if (File.size() >= 2 && File.startsWith(u'%') && File.endsWith(u'%'))
      edFileName->clear();
  }
  edFileName->setEnabled(!Internal);
  btnBrowseFile->setEnabled(!Internal);
  // The operation applies only to standard commands, so its row is hidden rather than disabled.
  lblOperation->setVisible(!Internal);
  cmbOperation->setVisible(!Internal);
  UpdateOk();
}

void TToolEditorDialog::UpdateOk()
{
  const bool Standard = TypeOfIndex(cmbCommandType->currentIndex()) == ictNone;
  // OK needs a non-blank name and, for a standard command, a non-blank program; internal kinds
  // carry their marker instead.
  Buttons->button(QDialogButtonBox::Ok)
    ->setEnabled(!Trim(edName->text()).isEmpty() && (!Standard || !Trim(edFileName->text()).isEmpty()));
}

void TToolEditorDialog::UpdatePasswordWarning()
{
  // Uses the raw, untrimmed field texts and runs again on every edit of the three fields.
  lblPasswordWarning->setVisible(PasswordInArguments(edFileName->text(), edParameters->text(), edDirectory->text()));
}

void TToolEditorDialog::ShowError(const QString &AText, QWidget *AFocus)
{
  QMessageBox::warning(this, windowTitle(), AText);
  // Focus moves to the field at fault after the message box closes.
  AFocus->setFocus();
}

void TToolEditorDialog::accept()
{
  // Repeats the rules of UpdateOk, so the dialog never closes with a blank name or, for a standard
  // command, a blank program.
  if (Trim(edName->text()).isEmpty())
    return ShowError(T(u"Tool name is required."_s), edName);
  if (TypeOfIndex(cmbCommandType->currentIndex()) == ictNone && Trim(edFileName->text()).isEmpty())
    return ShowError(T(u"Program name is required for standard commands."_s), edFileName);
  QDialog::accept();
}

TToolEditorValues TToolEditorDialog::Values() const
{
  const TInternalCommandType Type = TypeOfIndex(cmbCommandType->currentIndex());
  TToolEditorValues Result;
  Result.Name = Trim(edName->text());
  // An internal kind always gets its marker, whatever the disabled field shows.
  Result.FileName = Type == ictNone ? Trim(edFileName->text()) : InternalCommandMarker(Type);
  // Stores the verb at the combo's current row; an internal kind stores no operation.
  Result.Operation = Type == ictNone ? ShellOperationVerbs().value(cmbOperation->currentIndex()) : QString();
  Result.Parameters = Trim(edParameters->text());
  Result.Directory = Trim(edDirectory->text());
  const QListWidgetItem *Icon = lvIcons->currentItem();
  // No current item yields an empty image name, the same result as choosing "(none)".
  Result.ImageName = Icon ? Icon->data(ImageNameRole).toString() : QString();
  return Result;
}

bool TToolEditorDialog::Edit(QWidget *AParent, TToolEditorValues &AValues, const TCategorizedImageList *AImages)
{
  // AValues is replaced only on OK; cancel leaves it untouched.
  TToolEditorDialog Dialog(AParent, AValues, AImages);
  TranslateForm(&Dialog);
  if (Dialog.exec() != QDialog::Accepted)
    return false;
  AValues = Dialog.Values();
  return true;
}
