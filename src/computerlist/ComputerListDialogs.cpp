/*
 * Answers the computer list's questions to the user with Qt widgets: a modal choice of import mode
 * built from three command links, and the prompt methods of TComputerListWidgetPrompts, which wrap
 * QMessageBox and QFileDialog. Each prompt turns its owner object into a parent widget, runs a
 * modal dialog with exec and maps the outcome onto the interface's return values. A dismissed
 * dialog therefore reads as cancel, an empty file name or false. Message texts are shown as plain
 * text, so characters in item names or errors are never taken as markup.
 */
#include "computerlist/ComputerListDialogs.h"

#include "common/CommonSerializers.h"
#include "languages/LanguagesTranslation.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// qobject_cast yields null when the owner is not a widget or is itself null, so the dialogs then
// open without a parent instead of failing.
QWidget *OwnerWidget(QObject *AOwner) { return qobject_cast<QWidget *>(AOwner); }

} // namespace

TImportModeDialog::TImportModeDialog(QWidget *AParent) : QDialog(AParent)
{
  setWindowTitle(T(u"Import"_s));
  auto *layout = new QVBoxLayout(this);
  auto *header = new QHBoxLayout;
  auto *icon = new QLabel;
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  auto *instruction = new QLabel(T(u"How would you like to import?"_s));
  QFont bigger = instruction->font();
  bigger.setPointSizeF(bigger.pointSizeF() * 1.25);
  instruction->setFont(bigger);
  instruction->setTextFormat(Qt::PlainText);
  header->addWidget(icon);
  header->addWidget(instruction, 1);
  layout->addLayout(header);
  auto *content = new QLabel(T(u"Choose how to handle the imported data relative to your current computer list."_s));
  content->setWordWrap(true);
  content->setTextFormat(Qt::PlainText);
  layout->addWidget(content);
  // Each row pairs a mode with its link caption and note, and the loop below turns each row into
  // one button. Offering another mode means adding one row here and one slot in FButtons.
  const struct
  {
    TComputerImportMode Mode;
    QString Text;
    QString Note;
  } links[] = {
    {imAddNewOnly, T(u"Add new computers only"_s),
     T(u"Keep your current list. Only computers that don't already exist will be added."_s)},
    {imReplace, T(u"Replace entire list"_s), T(u"Clear your current list and import everything from the file."_s)},
    {imAllowDuplicates, T(u"Import all (allow duplicates)"_s),
     T(u"Add everything from the file, even if some computers already exist."_s)},
  };
  for (const auto &link : links) {
    auto *button = new QCommandLinkButton(link.Text, link.Note);
    // FButtons keeps each button under its mode, so Button() can hand out a mode's link and the
    // default below can be chosen by mode.
    FButtons[link.Mode] = button;
    layout->addWidget(button);
    // Each lambda captures its own mode by value. A click stores that mode in FMode before
    // accept(), so Mode() read after an Accepted exec names the clicked link. Cancel rejects and
    // leaves FMode at its initial imAddNewOnly.
    connect(button, &QCommandLinkButton::clicked, this, [this, mode = link.Mode] {
      FMode = mode;
      accept();
    });
  }
  // Add-new-only is the default button and has the focus, so Enter picks the mode that keeps the
  // current list.
  FButtons[imAddNewOnly]->setDefault(true);
  FButtons[imAddNewOnly]->setFocus();
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Cancel)->setText(T(u"Cancel"_s));
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

IComputerListPrompts::TAnswer TComputerListWidgetPrompts::AskSaveChanges(QObject *AOwner)
{
  // Yes is the default button. Escape or closing the box gives a result that is neither Yes nor
  // No, so it falls through to paCancel.
  const auto answer = QMessageBox::question(OwnerWidget(AOwner), T(u"Confirm"_s),
                                            T(u"The computer list has changed. Save your changes?"_s),
                                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
  if (answer == QMessageBox::Yes)
    return paYes;
  if (answer == QMessageBox::No)
    return paNo;
  return paCancel;
}

QString TComputerListWidgetPrompts::AskOpenFileName(QObject *AOwner, const QString &ATitle, const QString &AFilter,
                                                    const QString &ADefaultExtension)
{
  QFileDialog dialog(OwnerWidget(AOwner), ATitle);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // The filter is converted to Qt's syntax by FileDialogFilterToQt. The same filter string then
  // decides which Qt filter starts selected, through the index GetDefaultFilterIndex picks for the
  // default extension.
  dialog.setNameFilter(FileDialogFilterToQt(AFilter));
  // When the user types a name without a suffix, the dialog appends ADefaultExtension.
  dialog.setDefaultSuffix(ADefaultExtension);
  dialog.selectNameFilter(QtFilterForIndex(AFilter, GetDefaultFilterIndex(AFilter, ADefaultExtension)));
  // A rejected dialog and an accepted one with no selection both give an empty string, which
  // callers take as no file.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return {};
  return dialog.selectedFiles().constFirst();
}

QString TComputerListWidgetPrompts::AskSaveFileName(QObject *AOwner, const QString &ATitle, const QString &AFilter,
                                                    const QString &ADefaultExtension, const QString &AInitialPath)
{
  QFileDialog dialog(OwnerWidget(AOwner), ATitle);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Turning DontConfirmOverwrite off keeps Qt's own question before an existing file is replaced.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog.setNameFilter(FileDialogFilterToQt(AFilter));
  dialog.setDefaultSuffix(ADefaultExtension);
  dialog.selectNameFilter(QtFilterForIndex(AFilter, GetDefaultFilterIndex(AFilter, ADefaultExtension)));
  // An initial path opens the dialog in that file's folder with its name filled in, e.g.
  // "/lists/office.xml" opens "/lists" with "office.xml" selected. An empty path leaves Qt's
  // default starting folder.
  if (!AInitialPath.isEmpty()) {
    const QFileInfo info(AInitialPath);
    dialog.setDirectory(info.absolutePath());
    dialog.selectFile(info.fileName());
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return {};
  return dialog.selectedFiles().constFirst();
}

bool TComputerListWidgetPrompts::AskImportMode(QObject *AOwner, TComputerImportMode &AMode)
{
  // The dialog lives on the stack only for this call, and its mode is read before it is destroyed.
  TImportModeDialog dialog(OwnerWidget(AOwner));
  if (dialog.exec() != QDialog::Accepted)
    return false;
  // AMode is written only on Accepted, so a cancel leaves the caller's value unchanged.
  AMode = dialog.Mode();
  return true;
}

bool TComputerListWidgetPrompts::ConfirmDelete(QObject *AOwner, const QString &AQuestion)
{
  QMessageBox box(QMessageBox::Warning, T(u"Warning"_s), AQuestion, QMessageBox::Yes | QMessageBox::No,
                  OwnerWidget(AOwner));
  // Plain text keeps a question that quotes item names from being read as rich text.
  box.setTextFormat(Qt::PlainText);
  return box.exec() == QMessageBox::Yes;
}

void TComputerListWidgetPrompts::ShowError(QObject *AOwner, const QString &AText)
{
  QMessageBox box(QMessageBox::Critical, T(u"Error"_s), AText, QMessageBox::Ok, OwnerWidget(AOwner));
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void TComputerListWidgetPrompts::ShowInformation(QObject *AOwner, const QString &AText)
{
  QMessageBox box(QMessageBox::Information, T(u"Information"_s), AText, QMessageBox::Ok, OwnerWidget(AOwner));
  box.setTextFormat(Qt::PlainText);
  box.exec();
}
