/*
 * Implements the modal editors behind the list's editing commands: computer and group editors
 * sharing a credentials page, a pattern dialog that expands one name into many, and a bulk
 * operations dialog. TComputerListWidgetEditDialogs runs each with exec and copies results out
 * only on Accepted. Pattern and bulk previews run partly on a background pool and come back
 * through PostToMainThread, carrying a cancellation token, a dialog pointer and a shared alive
 * flag that the destructors clear before draining queued events. Messages and the computer browser
 * go through replaceable functions held in function-local statics.
 */
#include "computerlist/ComputerListEditDialogsUi.h"

#include "common/CommonFormat.h"
#include "common/CommonTasks.h"
#include "common/CommonText.h"
#include "computerlist/ComputerListTreeView.h"
#include "languages/LanguagesFormTranslator.h"
#include "languages/LanguagesTranslation.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStackedWidget>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Empty until SetEditDialogMessageHook installs a hook. While one is set, every message of these
// dialogs goes to it instead of a message box.
TDialogMessageHook &MessageHook()
{
  static TDialogMessageHook hook;
  return hook;
}

// Empty until SetComputerBrowser installs one. The computer dialog adds its browse action only
// when a browser is set at the time it is built.
TComputerBrowser &ComputerBrowser()
{
  static TComputerBrowser browser;
  return browser;
}

// Kind 0 is an error, kind 1 information, and any other value a yes/no question. The result
// matters only for questions, where No is the default and only Yes gives true. An installed hook
// decides the result itself.
bool Message(QWidget *AParent, int AKind, const QString &AText)
{
  if (MessageHook())
    return MessageHook()(AParent, AKind, AText);
  switch (AKind) {
  case 0:
    QMessageBox::critical(AParent, T(u"Error"_s), AText);
    return true;
  case 1:
    QMessageBox::information(AParent, T(u"Information"_s), AText);
    return true;
  default:
    return QMessageBox::question(AParent, T(u"Confirm"_s), AText, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
  }
}

QString SpecialCharactersError() { return T(u"Special characters are not allowed: \\ / : * ? \" < > |"_s); }

// The refusal that names what is wrong with the typed name.
QString NameError(const QString &AName)
{
  // IsUnsafeItemName chooses between its own refusal text and the list of special characters, so
  // the message names the actual problem.
  return IsUnsafeItemName(AName) ? UnsafeItemNameText() : SpecialCharactersError();
}

QDialogButtonBox *MakeButtons(QDialog *ADialog)
{
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, ADialog);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(u"actAdd"_s);
  buttons->button(QDialogButtonBox::Cancel)->setText(T(u"Cancel"_s));
  // These are connected to the dialog's virtual accept and reject slots. The dialogs here override
  // accept, so their checks run when OK is pressed.
  QObject::connect(buttons, &QDialogButtonBox::accepted, ADialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, ADialog, &QDialog::reject);
  return buttons;
}

QLineEdit *MakeLineEdit(QWidget *AParent, const QString &AObjectName)
{
  auto *edit = new QLineEdit(AParent);
  edit->setObjectName(AObjectName);
  return edit;
}

QWidget *OwnerWidget(QObject *AOwner) { return qobject_cast<QWidget *>(AOwner); }

} // namespace

void SetEditDialogMessageHook(TDialogMessageHook AHook) { MessageHook() = std::move(AHook); }

void SetComputerBrowser(TComputerBrowser ABrowser) { ComputerBrowser() = std::move(ABrowser); }

// ---------------------------------------------------------------------------

class TCredentialsPage : public QWidget
{
public:
  // The modes are stored as item data holding the enum value, so Mode() reads the value back from
  // the data rather than from the row position.
  explicit TCredentialsPage(QWidget *AParent) : QWidget(AParent)
  {
    setObjectName(u"tsCredentials"_s);
    auto *form = new QFormLayout(this);
    cbMode = new QComboBox(this);
    cbMode->setObjectName(u"cbConnectAs"_s);
    cbMode->addItem(T(u"Inherited credentials"_s), int(TUserConnectAs::Inherited));
    cbMode->addItem(T(u"Prompt user name and password"_s), int(TUserConnectAs::Prompt));
    cbMode->addItem(T(u"Current user"_s), int(TUserConnectAs::Current));
    cbMode->addItem(T(u"Specified user"_s), int(TUserConnectAs::Specified));
    edUserName = MakeLineEdit(this, u"edUserName"_s);
    edUserPassword = MakeLineEdit(this, u"edUserPassword"_s);
    edUserPassword->setEchoMode(QLineEdit::Password);
    form->addRow(cbMode);
    form->addRow(T(u"User name"_s), edUserName);
    form->addRow(T(u"Password"_s), edUserPassword);
    QObject::connect(cbMode, &QComboBox::currentIndexChanged, this, [this] { UpdateFields(); });
  }

  void SetValues(const TEditDialogValues &AValues)
  {
    // findData returns -1 for a value that is not in the list. Clamping to 0 then falls back to
    // the first row, Inherited credentials.
    cbMode->setCurrentIndex(std::max(0, cbMode->findData(int(AValues.UserConnectAs))));
    edUserName->setText(AValues.UserName);
    edUserPassword->setText(AValues.UserPassword);
    UpdateFields();
  }

  TUserConnectAs Mode() const { return TUserConnectAs(cbMode->currentData().toInt()); }
  bool Complete() const
  {
    // Only the Specified mode needs input, and it needs both a user name and a password. Every
    // other mode is complete as it stands.
    return Mode() != TUserConnectAs::Specified || (!edUserName->text().isEmpty() && !edUserPassword->text().isEmpty());
  }
  // Calls AChanged whenever the mode or the account changes (for the dialog's OK button).
  void OnChanged(QObject *AReceiver, const std::function<void()> &AChanged)
  {
    // The receiver bounds the lifetime of these connections, so AChanged is not called after that
    // object is destroyed.
    QObject::connect(cbMode, &QComboBox::currentIndexChanged, AReceiver, AChanged);
    QObject::connect(edUserName, &QLineEdit::textChanged, AReceiver, AChanged);
    QObject::connect(edUserPassword, &QLineEdit::textChanged, AReceiver, AChanged);
  }
  void GetValues(TEditDialogValues &AValues) const
  {
    AValues.UserConnectAs = Mode();
    // Name and password are written only for Specified. Other modes clear them, so credentials
    // typed and then abandoned are not passed on.
    const bool specified = AValues.UserConnectAs == TUserConnectAs::Specified;
    AValues.UserName = specified ? Trim(edUserName->text()) : QString();
    AValues.UserPassword = specified ? edUserPassword->text() : QString();
  }

  QComboBox *cbMode = nullptr;
  QLineEdit *edUserName = nullptr;
  QLineEdit *edUserPassword = nullptr;

private:
  void UpdateFields()
  {
    // The fields are editable only for Specified. Their text stays while they are disabled, so
    // switching back to Specified shows it again.
    const bool specified = Mode() == TUserConnectAs::Specified;
    edUserName->setEnabled(specified);
    edUserPassword->setEnabled(specified);
  }
};

// ---------------------------------------------------------------------------

TComputerEditDialog::TComputerEditDialog(QWidget *AParent, const TEditDialogValues &AValues, bool AShowCredentials)
  : QDialog(AParent), FValues(AValues)
{
  setObjectName(u"dlgAddressComputerAndDescriptionEdit"_s);
  // An empty incoming name means adding, as CreateForAdd gives empty values, and that chooses the
  // title.
  setWindowTitle(AValues.Name.isEmpty() ? T(u"Add computer"_s) : T(u"Edit computer"_s));
  auto *layout = new QVBoxLayout(this);
  pcPages = new QTabWidget(this);
  auto *general = new QWidget(pcPages);
  auto *form = new QFormLayout(general);
  edComputerName = MakeLineEdit(general, u"edComputerName"_s);
  edDescription = MakeLineEdit(general, u"edDescription"_s);
  // The browser is copied into the action's closure, so an open dialog keeps using it even if
  // another is installed. A browser that returns an empty name leaves the field as it was.
  if (const TComputerBrowser browser = ComputerBrowser()) {
    actBrowse = edComputerName->addAction(
      QIcon::fromTheme(u"network-workgroup"_s, style()->standardIcon(QStyle::SP_DriveNetIcon)),
      QLineEdit::TrailingPosition);
    actBrowse->setObjectName(u"actBrowse"_s);
    actBrowse->setToolTip(T(u"Select computer"_s));
    connect(actBrowse, &QAction::triggered, this, [this, browser] {
      const QString name = browser(this);
      if (!name.isEmpty())
        edComputerName->setText(name);
    });
  }
  form->addRow(T(u"Computer name or IP address"_s), edComputerName);
  form->addRow(T(u"Description"_s), edDescription);
  pcPages->addTab(general, T(u"General"_s));
  // The credentials tab exists only when asked for. Otherwise tsCredentials stays null, which
  // UpdateOk and Values check.
  if (AShowCredentials) {
    tsCredentials = new TCredentialsPage(pcPages);
    tsCredentials->SetValues(AValues);
    pcPages->addTab(tsCredentials, T(u"Credentials"_s));
    tsCredentials->OnChanged(this, [this] { UpdateOk(); });
  }
  auto *notes = new QWidget(pcPages);
  auto *notesLayout = new QVBoxLayout(notes);
  notesLayout->addWidget(new QLabel(T(u"Notes"_s), notes));
  FNotesMemo = new QPlainTextEdit(notes);
  FNotesMemo->setObjectName(u"FNotesMemo"_s);
  FNotesMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  notesLayout->addWidget(FNotesMemo, 1);
  pcPages->addTab(notes, T(u"Notes"_s));
  layout->addWidget(pcPages);
  Buttons = MakeButtons(this);
  layout->addWidget(Buttons);
  TranslateForm(this);

  // Name and description are filled only for an existing computer, while notes are set in either
  // case.
  if (!AValues.Name.isEmpty()) {
    edComputerName->setText(AValues.Name);
    edDescription->setText(AValues.Description);
  }
  FNotesMemo->setPlainText(AValues.Notes);
  pcPages->setCurrentIndex(0);
  edComputerName->setFocus();
  // Connected after the fields are filled, with one explicit UpdateOk call, so OK starts in the
  // right state.
  connect(edComputerName, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  UpdateOk();
}

void TComputerEditDialog::UpdateOk()
{
  // OK needs a name that is not blank after trimming and, when the credentials tab is shown,
  // complete credentials. A name of only spaces keeps OK disabled.
  Buttons->button(QDialogButtonBox::Ok)
    ->setEnabled(!Trim(edComputerName->text()).isEmpty() && (!tsCredentials || tsCredentials->Complete()));
}

void TComputerEditDialog::accept()
{
  // The untrimmed text is validated. A refusal switches back to the General tab, focuses the name
  // and keeps the dialog open.
  if (!TComputerList::IsValidComputerName(edComputerName->text())) {
    pcPages->setCurrentIndex(0);
    edComputerName->setFocus();
    Message(this, 0, NameError(edComputerName->text()));
    return;
  }
  QDialog::accept();
}

TEditDialogValues TComputerEditDialog::Values() const
{
  // Starts from the values passed in, so fields this dialog does not edit, such as OldName, come
  // back unchanged. Without the credentials tab, the incoming credentials stay as they were.
  TEditDialogValues values = FValues;
  values.Name = Trim(edComputerName->text());
  values.Description = Trim(edDescription->text());
  // Name, description and notes are returned trimmed.
  values.Notes = Trim(FNotesMemo->toPlainText());
  if (tsCredentials)
    tsCredentials->GetValues(values);
  return values;
}

// ---------------------------------------------------------------------------

TGroupEditDialog::TGroupEditDialog(QWidget *AParent, const TEditDialogValues &AValues, bool AAdding,
                                   bool AShowCredentials)
  : QDialog(AParent), FValues(AValues)
{
  setObjectName(u"dlgAddressGroupEdit"_s);
  // Here the AAdding flag, not an empty name, chooses between the add and edit titles.
  setWindowTitle(AAdding ? T(u"Create new group"_s) : T(u"Edit group"_s));
  auto *layout = new QVBoxLayout(this);
  pcPages = new QTabWidget(this);
  auto *general = new QWidget(pcPages);
  auto *form = new QFormLayout(general);
  edName = MakeLineEdit(general, u"edName"_s);
  form->addRow(T(u"Group name"_s), edName);
  pcPages->addTab(general, T(u"General"_s));
  if (AShowCredentials) {
    tsCredentials = new TCredentialsPage(pcPages);
    tsCredentials->SetValues(AValues);
    pcPages->addTab(tsCredentials, T(u"Credentials"_s));
    tsCredentials->OnChanged(this, [this] { UpdateOk(); });
  }
  layout->addWidget(pcPages);
  Buttons = MakeButtons(this);
  layout->addWidget(Buttons);
  TranslateForm(this);
  edName->setText(AValues.Name);
  edName->setFocus();
  connect(edName, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  UpdateOk();
}

void TGroupEditDialog::UpdateOk()
{
  // Same rule as the computer dialog: a non-blank name, plus complete credentials when that tab is
  // shown.
  Buttons->button(QDialogButtonBox::Ok)
    ->setEnabled(!Trim(edName->text()).isEmpty() && (!tsCredentials || tsCredentials->Complete()));
}

void TGroupEditDialog::accept()
{
  // A refused group name brings back the General tab and keeps the dialog open, as in the computer
  // dialog.
  if (!TComputerList::IsValidGroupName(edName->text())) {
    pcPages->setCurrentIndex(0);
    edName->setFocus();
    Message(this, 0, NameError(edName->text()));
    return;
  }
  QDialog::accept();
}

TEditDialogValues TGroupEditDialog::Values() const
{
  // Fields this dialog does not edit are carried over from the incoming values.
  TEditDialogValues values = FValues;
  values.Name = Trim(edName->text());
  if (tsCredentials)
    tsCredentials->GetValues(values);
  return values;
}

// ---------------------------------------------------------------------------

TAddMultipleComputersDialog::TAddMultipleComputersDialog(QWidget *AParent) : QDialog(AParent)
{
  setObjectName(u"dlgAddMultipleComputers"_s);
  setWindowTitle(T(u"Add multiple computers..."_s));
  auto *layout = new QVBoxLayout(this);
  auto *form = new QFormLayout;
  edGroupName = MakeLineEdit(this, u"edGroupName"_s);
  form->addRow(T(u"Group name (optional)"_s), edGroupName);
  auto *patternRow = new QHBoxLayout;
  edPattern = MakeLineEdit(this, u"edPattern"_s);
  edPattern->setPlaceholderText(T(u"Pattern example: server[01-10], {a,b,c}, [A-C][1-3]"_s));
  btnHelp = new QToolButton(this);
  btnHelp->setObjectName(u"btnHelp"_s);
  btnHelp->setText(u"?"_s);
  btnHelp->setToolTip(T(u"Pattern help"_s) + u"\r\n"_s + T(u"Supported: {a,b,c}, [1-10], [01-10], [1-10:2], [A-Z]"_s) +
                      u"\r\n"_s + T(u"Click to see examples."_s));
  patternRow->addWidget(edPattern, 1);
  patternRow->addWidget(btnHelp);
  form->addRow(T(u"Computer name pattern"_s), patternRow);
  layout->addLayout(form);
  tvPreview = new QTreeWidget(this);
  tvPreview->setObjectName(u"tvPreview"_s);
  tvPreview->setHeaderHidden(true);
  tvPreview->setUniformRowHeights(true);
  layout->addWidget(tvPreview, 1);
  lblCount = new QLabel(T(u"0 computer(s)"_s), this);
  lblCount->setObjectName(u"lblCount"_s);
  lblCount->setTextFormat(Qt::PlainText);
  // A long error wraps instead of widening the dialog past the screen.
  lblCount->setWordWrap(true);
  layout->addWidget(lblCount);
  Buttons = MakeButtons(this);
  layout->addWidget(Buttons);
  TranslateForm(this);
  connect(btnHelp, &QToolButton::clicked, this, [this] { Message(this, 1, HelpText()); });
  connect(edGroupName, &QLineEdit::textChanged, this, [this] { UpdatePreview(); });
  connect(edPattern, &QLineEdit::textChanged, this, [this] { UpdatePreview(); });
  // OK stays off until a preview arrives that holds at least one name.
  Buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
  edPattern->setFocus();
}

QString TAddMultipleComputersDialog::HelpText()
{
  const QString bullet = u" \u2022 "_s;
  const QStringList lines = {
    T(u"SUPPORTED PATTERNS:"_s),
    bullet + T(u"Comma list: {a,b,c} iterates over comma-delimited values"_s),
    bullet + T(u"Numeric range: [1-10]. Leading zeros set min width: [01-10]"_s),
    bullet + T(u"Range with step: [1-10:2] produces 1, 3, 5, 7, 9"_s),
    bullet + T(u"Alpha range: [a-z]. Uppercase: [A-Z]. Multi-char: [aa-zz]"_s),
    QString(),
    T(u"EXAMPLES:"_s),
    bullet + T(u"Comma list:"_s) + u" server1{a,b,c} -> server1a, server1b, server1c"_s,
    bullet + T(u"Numeric range:"_s) + u" server[001-15] -> server001, ..., server015"_s,
    bullet + T(u"IP addresses:"_s) + u" 192.168.1.[1-254] -> 192.168.1.1, ..., 192.168.1.254"_s,
    bullet + T(u"Range with step:"_s) + u" 192.168.[0-255:10].1 -> 192.168.0.1, 192.168.10.1, ..."_s,
    bullet + T(u"Combined patterns:"_s) + u" {dca,dcb}rack[1-3] -> dcarack1, ..., dcbrack3"_s,
    bullet + T(u"Alpha range:"_s) + u" rack[A-C][1-2] -> rackA1, rackA2, ..., rackC2"_s,
    QString(),
    T(u"NOTES: Ranges are inclusive, no spaces allowed."_s),
  };
  // Lines are joined with CR LF so the message box shows one entry per line. The empty strings
  // give blank lines between sections.
  return lines.join(u"\r\n"_s);
}

TAddMultipleComputersDialog::~TAddMultipleComputersDialog()
{
  // Cancels the running preview and clears the alive flag before sending this object's posted
  // events. Closures already queued then run while the dialog still exists and see the cleared
  // flag.
  FPreviewOperations.CancelCurrent();
  FAlive->SetRunning(false);
  QCoreApplication::sendPostedEvents(this);
}

void TAddMultipleComputersDialog::UpdatePreview()
{
  // The names of the last preview no longer belong to the fields; the list
  // and the count stay on show until the new ones arrive.
  FLastExpandedNames.clear();
  FGroupName.clear();
  FLastError.clear();
  // Pending keeps OK disabled until ShowPreview runs for the latest edit.
  FPreviewPending = true;
  UpdateOk();
  // Expansion and name checks of up to the limit's worth of names run on the
  // pool, so that typing never waits for them.
  const ICancellationTokenPtr token = FPreviewOperations.StartNew();
  const QPointer<TAddMultipleComputersDialog> self(this);
  const IRunFlagPtr alive = FAlive;
  // The group and pattern texts are copied into the closure, so the pool thread never reads the
  // widgets.
  RunInBackground([self, alive, token, group = edGroupName->text(), pattern = edPattern->text()] {
    if (token->IsCancelled())
      return;
    TPatternPreview preview = BuildPatternPreview(group, pattern);
    // The preview is moved into the main-thread closure. self is a QPointer, which becomes null if
    // the dialog is deleted.
    PostToMainThread(self.data(), alive, token, [self, preview = std::move(preview)] { self->ShowPreview(preview); });
  });
}

void TAddMultipleComputersDialog::ShowPreview(const TPatternPreview &APreview)
{
  FPreviewPending = false;
  tvPreview->clear();
  FGroupName = APreview.GroupName;
  FLastError = APreview.Error;
  FLastExpandedNames = APreview.Names;
  // A word too long to wrap (a piece of the pattern in an error) is cut in
  // its middle; the whole text is in the tool tip and in the message OK shows.
  QStringList words = APreview.CountText.split(u' ');
  // Example: a 50-character word becomes its first 18 characters, an ellipsis and its last 18
  // characters, 37 in all.
  for (QString &word : words)
    if (word.size() > 40)
      word = word.left(18) + u"\u2026"_s + word.right(18);
  lblCount->setText(words.join(u' '));
  // A tool tip is set only when some word was cut; otherwise any earlier one is cleared.
  lblCount->setToolTip(words.join(u' ') == APreview.CountText ? QString() : APreview.CountText);
  QTreeWidgetItem *parent = nullptr;
  // The group node appears only for a named group and a pattern without error. Otherwise the names
  // go at the top level.
  if (!FGroupName.isEmpty() && APreview.Error.isEmpty()) {
    parent = new QTreeWidgetItem(tvPreview, {FGroupName});
    parent->setIcon(0, ComputerListIcon(u"opened-folder"_s));
  }
  QList<QTreeWidgetItem *> rows;
  // At most MaxPatternPreviewRows names are listed, while FLastExpandedNames keeps the whole
  // expansion.
  const int shown = std::min<int>(int(APreview.Names.size()), MaxPatternPreviewRows);
  rows.reserve(shown);
  const QIcon computer = ComputerListIcon(u"computer"_s);
  for (int i = 0; i < shown; ++i) {
    auto *row = new QTreeWidgetItem({APreview.Names.at(i)});
    row->setIcon(0, computer);
    rows << row;
  }
  if (parent) {
    parent->addChildren(rows);
    parent->setExpanded(true);
  } else
    tvPreview->addTopLevelItems(rows);
  UpdateOk();
}

void TAddMultipleComputersDialog::UpdateOk()
{
  // OK needs a finished preview, a pattern that is not blank and at least one expanded name.
  Buttons->button(QDialogButtonBox::Ok)
    ->setEnabled(!FPreviewPending && !Trim(edPattern->text()).isEmpty() && !FLastExpandedNames.isEmpty());
}

void TAddMultipleComputersDialog::accept()
{
  // The names would be those of an older pattern, or none yet.
  if (FPreviewPending)
    return;
  // With no names, the preview's error is shown if there is one, otherwise a generic refusal, and
  // the dialog stays open.
  if (FLastExpandedNames.isEmpty()) {
    Message(this, 0, FLastError.isEmpty() ? T(u"The pattern does not generate any computer names."_s) : FLastError);
    edPattern->setFocus();
    return;
  }
  QDialog::accept();
}

// ---------------------------------------------------------------------------

namespace {

// Lines starting with two spaces are indented examples. The indent is kept and only the rest is
// looked up for translation, so "  SRV1.it.local -> ..." is translated without its leading spaces.
QLabel *InfoLabel(const QStringList &ALines, QWidget *AParent)
{
  QStringList translated;
  for (const QString &line : ALines)
    translated << (line.startsWith(u"  "_s) ? u"  "_s + T(line.mid(2)) : T(line));
  auto *label = new QLabel(translated.join(u"\r\n"_s), AParent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

QWidget *TextPage(const QString &AText, QWidget *AParent)
{
  auto *page = new QWidget(AParent);
  auto *layout = new QVBoxLayout(page);
  auto *label = new QLabel(AText, page);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  layout->addWidget(label);
  // The stretch keeps the text at the top of a taller page.
  layout->addStretch(1);
  return page;
}

} // namespace

// FEngine works on the live list AList with the given lookups. FBatch wraps the apply so the
// change reaches the view as one batch.
TBulkOperationsDialog::TBulkOperationsDialog(QWidget *AParent, TComputerList *AList, TBatchRunner ABatch,
                                             TBulkLookups ALookups)
  : QDialog(AParent), FList(AList), FBatch(std::move(ABatch)), FEngine(AList, std::move(ALookups))
{
  setObjectName(u"dlgBulkOperations"_s);
  setWindowTitle(T(u"Bulk operations"_s));
  auto *layout = new QVBoxLayout(this);
  cbOperation = new QComboBox(this);
  cbOperation->setObjectName(u"cbOperation"_s);
  // Nine operations. The combo row is both the page index in pcPages and the case number in the
  // switches below, so BuildPages adds pages in the same order: inactive, duplicates, empty
  // groups, pattern, flatten, normalize, rename, group by, descriptions.
  for (int i = 0; i < 9; ++i)
    cbOperation->addItem(BulkOperationName(i));
  layout->addWidget(cbOperation);
  pcPages = new QStackedWidget(this);
  layout->addWidget(pcPages);
  BuildPages();
  auto *affected = new QLabel(T(u"Affected items"_s), this);
  layout->addWidget(affected);
  tvPreview = new QTreeWidget(this);
  tvPreview->setObjectName(u"tvPreview"_s);
  tvPreview->setRootIsDecorated(false);
  tvPreview->setUniformRowHeights(true);
  layout->addWidget(tvPreview, 1);
  auto *statusRow = new QHBoxLayout;
  lblStatus = new QLabel(this);
  lblStatus->setObjectName(u"lblStatus"_s);
  lblStatus->setTextFormat(Qt::PlainText);
  pbActivity = new QProgressBar(this);
  // A range of 0 to 0 makes the bar show activity without progress. It is shown only while a
  // lookup runs.
  pbActivity->setRange(0, 0);
  pbActivity->setVisible(false);
  pbActivity->setMaximumWidth(120);
  statusRow->addWidget(lblStatus, 1);
  statusRow->addWidget(pbActivity);
  layout->addLayout(statusRow);
  Buttons = MakeButtons(this);
  layout->addWidget(Buttons);
  // Typing restarts this 300 ms single-shot timer, so the preview is recomputed once typing pauses
  // rather than on every key.
  FUpdateTimer = new QTimer(this);
  FUpdateTimer->setSingleShot(true);
  FUpdateTimer->setInterval(300);
  connect(FUpdateTimer, &QTimer::timeout, this, [this] { UpdatePreview(); });
  TranslateForm(this);

  connect(cbOperation, &QComboBox::currentIndexChanged, this, [this](int AIndex) {
    pcPages->setCurrentIndex(AIndex);
    UpdatePreview();
  });
  // Computes the preview for the first operation before the dialog is shown.
  UpdatePreview();
  resize(640, 520);
}

void TBulkOperationsDialog::BuildPages()
{
  // Used by text fields: the preview waits for the timer, but OK is updated at once, and
  // IsRefreshPending keeps it off while the timer runs.
  auto restart = [this] {
    FUpdateTimer->start();
    UpdateOk();
  };
  // Used by combos and the spin box: field labels and preview are updated immediately.
  auto now = [this] {
    UpdateFieldLabels();
    UpdatePreview();
  };
  pcPages->addWidget(
    TextPage(T(u"Removes all computers that are currently offline (not responding to ping)."_s), pcPages));
  pcPages->addWidget(
    TextPage(T(u"Removes duplicate computers (same name, case-insensitive). Keeps the first occurrence."_s), pcPages));
  pcPages->addWidget(TextPage(T(u"Removes all groups that contain no computers or subgroups."_s), pcPages));
  {
    auto *page = new QWidget(pcPages);
    auto *form = new QFormLayout(page);
    edRemovePattern = MakeLineEdit(page, u"edRemovePattern"_s);
    form->addRow(T(u"Pattern"_s), edRemovePattern);
    form->addRow(
      InfoLabel({u"Removes computers matching the pattern."_s, u"Use * for any characters, ? for single character."_s,
                 u"Examples: TEST-*, *-OLD, PC-??"_s},
                page));
    connect(edRemovePattern, &QLineEdit::textChanged, this, restart);
    pcPages->addWidget(page);
  }
  pcPages->addWidget(TextPage(T(u"Moves all computers to the root level and removes all groups."_s) + u"\r\n\r\n"_s +
                                T(u"Use this to reset the group structure."_s),
                              pcPages));
  {
    auto *page = new QWidget(pcPages);
    auto *form = new QFormLayout(page);
    cbNormalize = new QComboBox(page);
    cbNormalize->setObjectName(u"cbNormalize"_s);
    cbNormalize->addItems({T(u"UPPERCASE"_s), T(u"lowercase"_s), T(u"Title Case"_s)});
    form->addRow(T(u"Convert to"_s), cbNormalize);
    form->addRow(new QLabel(T(u"Converts all computer names to the selected case."_s) + u"\r\n"_s + T(u"Example:"_s) +
                              u"\r\nServer-PC \u2192 SERVER-PC / server-pc / Server-Pc"_s,
                            page));
    connect(cbNormalize, &QComboBox::currentIndexChanged, this, now);
    pcPages->addWidget(page);
  }
  {
    auto *page = new QWidget(pcPages);
    auto *form = new QFormLayout(page);
    cbRenameMode = new QComboBox(page);
    cbRenameMode->setObjectName(u"cbRenameMode"_s);
    cbRenameMode->addItems(
      {T(u"Add prefix"_s), T(u"Add suffix"_s), T(u"Remove prefix"_s), T(u"Remove suffix"_s), T(u"Replace text"_s)});
    edRenameText = MakeLineEdit(page, u"edRenameText"_s);
    edRenameReplace = MakeLineEdit(page, u"edRenameReplace"_s);
    lblRenameText = new QLabel(T(u"Text"_s), page);
    lblRenameReplace = new QLabel(T(u"Replace with"_s), page);
    form->addRow(T(u"Operation"_s), cbRenameMode);
    form->addRow(lblRenameText, edRenameText);
    form->addRow(lblRenameReplace, edRenameReplace);
    connect(cbRenameMode, &QComboBox::currentIndexChanged, this, now);
    connect(edRenameText, &QLineEdit::textChanged, this, restart);
    connect(edRenameReplace, &QLineEdit::textChanged, this, restart);
    pcPages->addWidget(page);
  }
  {
    auto *page = new QWidget(pcPages);
    auto *form = new QFormLayout(page);
    cbGroupBy = new QComboBox(page);
    cbGroupBy->setObjectName(u"cbGroupBy"_s);
    cbGroupBy->addItems({T(u"Name prefix"_s), T(u"IP address / subnet"_s), T(u"Domain name"_s)});
    form->addRow(T(u"Group by"_s), cbGroupBy);
    pcGroupParams = new QStackedWidget(page);
    auto *prefix = new QWidget(pcGroupParams);
    auto *prefixForm = new QFormLayout(prefix);
    seSegments = new QSpinBox(prefix);
    seSegments->setObjectName(u"seSegments"_s);
    seSegments->setRange(1, 10);
    seSegments->setValue(1);
    prefixForm->addRow(T(u"Segments"_s), seSegments);
    prefixForm->addRow(
      InfoLabel({u"Groups computers by name prefix (segments separated by -, _, or .)"_s, u"Examples:"_s,
                 u"  SRV-DB-01, SRV-DB-02 -> group \"SRV\" (1 seg) or \"SRV-DB\" (2 seg)"_s,
                 u"  PC_SALES_001 -> group \"PC\" (1 seg) or \"PC_SALES\" (2 seg)"_s},
                prefix));
    auto *subnet = new QWidget(pcGroupParams);
    auto *subnetForm = new QFormLayout(subnet);
    cbSubnetMask = new QComboBox(subnet);
    cbSubnetMask->setObjectName(u"cbSubnetMask"_s);
    cbSubnetMask->addItems({T(u"/24 (255.255.255.0)"_s), T(u"/16 (255.255.0.0)"_s), T(u"/8 (255.0.0.0)"_s)});
    cbSubnetFormat = new QComboBox(subnet);
    cbSubnetFormat->setObjectName(u"cbSubnetFormat"_s);
    cbSubnetFormat->addItems({T(u"192.168.x.x (Wildcard)"_s), T(u"192.168.0.0/16 (CIDR)"_s)});
    subnetForm->addRow(T(u"Subnet mask"_s), cbSubnetMask);
    subnetForm->addRow(T(u"Format"_s), cbSubnetFormat);
    subnetForm->addRow(InfoLabel(
      {u"Groups computers by IP address subnet."_s, u"Computer name must be an IP address (e.g., 192.168.1.100)."_s},
      subnet));
    auto *domain = new QWidget(pcGroupParams);
    auto *domainLayout = new QVBoxLayout(domain);
    domainLayout->addWidget(InfoLabel({u"Groups computers by domain suffix (part after first dot)."_s, u"Examples:"_s,
                                       u"  PC1.sales.corp, PC2.sales.corp -> group \"sales.corp\""_s,
                                       u"  SRV1.it.local -> group \"it.local\""_s},
                                      domain));
    pcGroupParams->addWidget(prefix);
    pcGroupParams->addWidget(subnet);
    pcGroupParams->addWidget(domain);
    form->addRow(pcGroupParams);
    // The rows of cbGroupBy match the parameter pages in order (prefix, subnet, domain), so the
    // row index selects the page.
    connect(cbGroupBy, &QComboBox::currentIndexChanged, this, [this, now](int AIndex) {
      pcGroupParams->setCurrentIndex(AIndex);
      now();
    });
    connect(seSegments, &QSpinBox::valueChanged, this, now);
    connect(cbSubnetMask, &QComboBox::currentIndexChanged, this, now);
    connect(cbSubnetFormat, &QComboBox::currentIndexChanged, this, now);
    pcPages->addWidget(page);
  }
  {
    auto *page = new QWidget(pcPages);
    auto *form = new QFormLayout(page);
    cbDescriptionMode = new QComboBox(page);
    cbDescriptionMode->setObjectName(u"cbDescriptionMode"_s);
    cbDescriptionMode->addItems({T(u"Set from template"_s), T(u"Clear descriptions"_s), T(u"Copy from name"_s),
                                 T(u"Add prefix"_s), T(u"Add suffix"_s), T(u"Replace text"_s)});
    edDescriptionFilter = MakeLineEdit(page, u"edDescriptionFilter"_s);
    edDescriptionFilter->setPlaceholderText(T(u"Text or wildcard (*, ?)"_s));
    edDescriptionText = MakeLineEdit(page, u"edDescriptionText"_s);
    edDescriptionReplace = MakeLineEdit(page, u"edDescriptionReplace"_s);
    lblDescriptionText = new QLabel(T(u"Template"_s), page);
    lblDescriptionReplace = new QLabel(T(u"Replace with"_s), page);
    cbOnlyEmpty = new QCheckBox(T(u"Only empty descriptions"_s), page);
    cbOnlyEmpty->setObjectName(u"cbOnlyEmpty"_s);
    form->addRow(T(u"Operation"_s), cbDescriptionMode);
    form->addRow(T(u"Filter"_s), edDescriptionFilter);
    form->addRow(lblDescriptionText, edDescriptionText);
    form->addRow(lblDescriptionReplace, edDescriptionReplace);
    form->addRow(cbOnlyEmpty);
    auto *hint = new QLabel(
      T(u"Placeholders: {name}, {prefix}, {prefix1}, {prefix2}, {suffix}, {desc}, {upper}, {lower}, {group}, {ip}, {mac}"_s),
      page);
    hint->setWordWrap(true);
    hint->setTextFormat(Qt::PlainText);
    form->addRow(hint);
    connect(cbDescriptionMode, &QComboBox::currentIndexChanged, this, now);
    connect(edDescriptionFilter, &QLineEdit::textChanged, this, restart);
    connect(edDescriptionText, &QLineEdit::textChanged, this, restart);
    connect(edDescriptionReplace, &QLineEdit::textChanged, this, restart);
    connect(cbOnlyEmpty, &QCheckBox::toggled, this, restart);
    pcPages->addWidget(page);
  }
  // Sets labels and visibility for the initial rename and description modes.
  UpdateFieldLabels();
}

void TBulkOperationsDialog::UpdateFieldLabels()
{
  // Only the replace rename mode shows a second field, and its first field is then labelled Find.
  const bool replace = cbRenameMode->currentIndex() == rmReplace;
  lblRenameText->setText(replace ? T(u"Find"_s) : T(u"Text"_s));
  lblRenameReplace->setVisible(replace);
  edRenameReplace->setVisible(replace);
  const int mode = cbDescriptionMode->currentIndex();
  // Clearing and copying from the name need no text, so the text row is hidden for those modes.
  const bool hasText = mode != dmClear && mode != dmCopyFromName;
  lblDescriptionText->setText(mode == dmSetFromTemplate ? T(u"Template"_s)
                              : mode == dmReplace       ? T(u"Find"_s)
                                                        : T(u"Text"_s));
  lblDescriptionText->setVisible(hasText);
  edDescriptionText->setVisible(hasText);
  lblDescriptionReplace->setVisible(mode == dmReplace);
  edDescriptionReplace->setVisible(mode == dmReplace);
}

TBulkOperationsDialog::~TBulkOperationsDialog()
{
  // Cancels any lookup and clears the alive flag first, so queued closures find the flag down
  // during the drain below.
  CancelPreview();
  FAlive->SetRunning(false);
  // Closures already queued check the flag; drain them while this still exists.
  QCoreApplication::sendPostedEvents(this);
}

void TBulkOperationsDialog::CancelPreview()
{
  // Cancels the current lookup's token. Clearing FAsyncMode lets UpdateOk stop waiting for it, and
  // the busy bar is hidden.
  FOperationManager.CancelCurrent();
  FAsyncMode = false;
  pbActivity->setVisible(false);
}

bool TBulkOperationsDialog::InputComplete() const
{
  // Only pattern removal, rename and descriptions need typed input. A template must be non-blank,
  // while prefix, suffix and replace texts count as entered even when they are only spaces.
  switch (cbOperation->currentIndex()) {
  case 3:
    return !Trim(edRemovePattern->text()).isEmpty();
  case 6:
    return !Trim(edRenameText->text()).isEmpty();
  case 8: {
    const int mode = cbDescriptionMode->currentIndex();
    if (mode == dmSetFromTemplate)
      return !Trim(edDescriptionText->text()).isEmpty();
    if (mode == dmAddPrefix || mode == dmAddSuffix || mode == dmReplace)
      return !edDescriptionText->text().isEmpty();
    return true;
  }
  default:
    return true;
  }
}

void TBulkOperationsDialog::SetStatus(const QString &AText, const char *AColor)
{
  lblStatus->setText(AText);
  // AColor is a CSS colour name placed into the label's style sheet.
  lblStatus->setStyleSheet(Format(u"color: %s;"_s, QString::fromLatin1(AColor)));
}

void TBulkOperationsDialog::AddRow(const TBulkAffectedItem &AItem)
{
  const int operation = cbOperation->currentIndex();
  QStringList columns{AItem.Item->Name(), AItem.Info};
  // Operations 5 to 8 add the new value as a third column. Removal operations 0 to 3 are drawn in
  // the disabled text colour.
  if (operation >= 5)
    columns << AItem.NewValue;
  auto *row = new QTreeWidgetItem(tvPreview, columns);
  QString icon = u"folder"_s;
  // Computers show an online or offline icon and everything else a folder.
  if (AItem.Item->ItemType() == itComputer)
    icon = static_cast<const TComputerObject *>(AItem.Item)->IsOnline() ? u"computer"_s : u"monitor-offline"_s;
  row->setIcon(0, ComputerListIcon(icon));
  if (operation <= 3)
    for (int c = 0; c < columns.size(); ++c)
      row->setForeground(c, palette().brush(QPalette::Disabled, QPalette::Text));
}

void TBulkOperationsDialog::ShowItems()
{
  tvPreview->clear();
  for (const TBulkAffectedItem &item : FAffectedItems)
    AddRow(item);
  // An error takes precedence over the count. Three items, for example, give "3 item(s) will be
  // affected".
  if (!FError.isEmpty())
    SetStatus(FError, "red");
  else if (FAffectedItems.empty())
    SetStatus(T(u"No matching items"_s), "grey");
  else
    SetStatus(Format(T(u"%d item(s) will be affected"_s), FAffectedItems.size()), "maroon");
}

void TBulkOperationsDialog::UpdatePreview()
{
  // Stops the pending timer and cancels any lookup first, so a result for earlier input cannot
  // arrive after this one.
  FUpdateTimer->stop();
  CancelPreview();
  FAffectedItems.clear();
  FAffectedItemsList.clear();
  FError.clear();
  tvPreview->clear();
  const int operation = cbOperation->currentIndex();
  // Operations 5 and up show a current and a new value, so they use three columns.
  const QStringList headers =
    operation >= 5 ? QStringList{T(u"Name"_s), T(u"Current"_s), T(u"New"_s)} : QStringList{T(u"Name"_s), T(u"Info"_s)};
  // Fewer labels than columns would leave the others standing.
  tvPreview->setColumnCount(int(headers.size()));
  tvPreview->setHeaderLabels(headers);
  // Incomplete input leaves the list empty, shows a prompt and keeps OK off.
  if (!InputComplete()) {
    SetStatus(T(u"Enter the pattern"_s), "grey");
    UpdateOk();
    return;
  }
  // Only a description template that needs lookups goes to the background. Every other case is
  // computed here synchronously.
  if (operation == 8 && cbDescriptionMode->currentIndex() == dmSetFromTemplate &&
      TemplateNeedsLookups(edDescriptionText->text())) {
    UpdatePreviewAsync();
    return;
  }
  try {
    switch (operation) {
    case 0:
      FAffectedItems = FEngine.CollectInactive();
      break;
    case 1:
      FAffectedItems = FEngine.CollectDuplicates();
      break;
    case 2:
      FAffectedItems = FEngine.CollectEmptyGroups();
      break;
    case 3:
      FAffectedItems = FEngine.CollectByPattern(Trim(edRemovePattern->text()));
      break;
    case 4:
      FAffectedItems = FEngine.CollectForFlatten();
      break;
    case 5:
      FAffectedItems = FEngine.CollectForNormalize(TNormalizeStyle(cbNormalize->currentIndex()));
      break;
    case 6:
      FAffectedItems = FEngine.CollectForRename(TRenameMode(cbRenameMode->currentIndex()), Trim(edRenameText->text()),
                                                Trim(edRenameReplace->text()));
      break;
    case 7:
      // The second argument is the subnet mask row for subnet grouping and the segment count
      // otherwise, including for domain grouping.
      FAffectedItems = FEngine.CollectForGroupBy(TGroupByCriteria(cbGroupBy->currentIndex()),
                                                 cbGroupBy->currentIndex() == gbcSubnet ? cbSubnetMask->currentIndex()
                                                                                        : seSegments->value(),
                                                 TSubnetFormat(cbSubnetFormat->currentIndex()));
      break;
    case 8:
      FAffectedItems = FEngine.CollectForFormatDescriptions(
        TDescriptionMode(cbDescriptionMode->currentIndex()), Trim(edDescriptionFilter->text()),
        edDescriptionText->text(), edDescriptionReplace->text(), cbOnlyEmpty->isChecked());
      break;
    default:
      break;
    }
    // A rename the model would refuse is shown now, not half-way through the apply.
    if (operation == 5 || operation == 6)
      FError = TBulkOperationsEngine::ValidateNewNames(FAffectedItems);
  } catch (const std::exception &e) {
    // Any standard exception from the engine empties the set and becomes the status error, which
    // also keeps OK off.
    FAffectedItems.clear();
    FError = QString::fromLocal8Bit(e.what());
  }
  ShowItems();
  UpdateOk();
}

void TBulkOperationsDialog::UpdatePreviewAsync()
{
  // FAsyncMode keeps OK off and accept inert until the final result is posted.
  FAsyncMode = true;
  pbActivity->setVisible(true);
  SetStatus(T(u"Resolving DNS..."_s), "grey");
  const ICancellationTokenPtr token = FOperationManager.StartNew();
  // Copies are taken here, on the main thread; the task never reads the list.
  auto copies = std::make_shared<std::vector<TBulkComputerCopy>>(
    FEngine.CopyForFormatDescriptions(Trim(edDescriptionFilter->text()), cbOnlyEmpty->isChecked()));
  const QString templateText = edDescriptionText->text();
  const QString replaceWith = edDescriptionReplace->text();
  const TBulkLookups lookups = FEngine.Lookups();
  const IRunFlagPtr alive = FAlive;
  QPointer<TBulkOperationsDialog> self(this);
  // Shared by the per-item callbacks and atomic because it is incremented on the pool thread.
  auto found = std::make_shared<std::atomic<int>>(0);
  // Counts tasks still on the pool. The task decrements it only after posting its final result.
  FRunningTasks->fetch_add(1);
  const auto running = FRunningTasks;
  RunInBackground([self, alive, token, copies, templateText, replaceWith, lookups, found, running] {
    TBulkAffectedItems result;
    try {
      result = TBulkOperationsEngine::CollectDescriptions(
        *copies, dmSetFromTemplate, templateText, replaceWith, lookups, token,
        [self, alive, token](int AProcessed, int ATotal) {
          // Progress reports without a total are dropped.
          if (ATotal <= 0)
            return;
          PostToMainThread(self.data(), alive, token, [self, AProcessed, ATotal] {
            self->SetStatus(Format(T(u"Resolving DNS: %d of %d"_s), AProcessed, ATotal), "grey");
          });
        },
        [self, alive, token, found](const TBulkAffectedItem &AItem) {
          const int count = found->fetch_add(1) + 1;
          PostToMainThread(self.data(), alive, token, [self, AItem, count] {
            // Found items are listed as they arrive. The final post replaces FAffectedItems with
            // the full result and redraws the list through ShowItems.
            self->FAffectedItemsList.push_back(AItem);
            self->AddRow(AItem);
            self->SetStatus(Format(T(u"Resolving: %d found"_s), count), "grey");
          });
        });
    } catch (...) {
      // Any exception in the lookup ends with an empty result, so the dialog shows "No matching
      // items" rather than an error.
      result.clear();
    }
    // Ends busy mode and shows the complete set. The cancellation token travels with this post, as
    // with the posts above.
    PostToMainThread(self.data(), alive, token, [self, result] {
      self->FAsyncMode = false;
      self->pbActivity->setVisible(false);
      self->FAffectedItems = result;
      self->ShowItems();
      self->UpdateOk();
    });
    running->fetch_sub(1);
  });
  UpdateOk();
}

void TBulkOperationsDialog::UpdateOk()
{
  Buttons->button(QDialogButtonBox::Ok)
    ->setEnabled(InputComplete() && !FAffectedItems.empty() && !FAsyncMode && !IsRefreshPending() && FError.isEmpty());
}

bool TBulkOperationsDialog::IsRefreshPending() const { return FUpdateTimer->isActive(); }

QString TBulkOperationsDialog::ConfirmationText(const TBulkAffectedItems &AItems) const
{
  const auto count = AItems.size();
  QString question;
  switch (cbOperation->currentIndex()) {
  case 0:
    question = Format(T(u"Are you sure you want to remove %d inactive computer(s)?"_s), count);
    break;
  case 1:
    question = Format(T(u"Are you sure you want to remove %d duplicate computer(s)?"_s), count);
    break;
  case 2:
    question = Format(T(u"Are you sure you want to remove %d empty group(s)?"_s), count);
    break;
  case 3:
    question = Format(T(u"Are you sure you want to remove %d computer(s) matching \"%s\"?"_s), count,
                      Trim(edRemovePattern->text()));
    break;
  case 4:
    question = T(u"Are you sure you want to move all computers to root and remove all groups?"_s) + u"\r\n\r\n"_s +
               Format(T(u"%d item(s) will be affected."_s), count);
    break;
  case 5:
  case 6:
    question = Format(T(u"Are you sure you want to rename %d computer(s)?"_s), count);
    break;
  case 7:
    question = Format(T(u"Are you sure you want to move %d computer(s) to new groups?"_s), count);
    break;
  default:
    question = Format(T(u"Are you sure you want to update descriptions for %d computer(s)?"_s), count);
    break;
  }
  // Every question ends with the warning that it cannot be undone.
  return question + u"\r\n\r\n"_s + T(u"This action cannot be undone."_s);
}

void TBulkOperationsDialog::accept()
{
  // Typing the preview has not caught up with yet: the question names the
  // set for what the fields say now.
  if (IsRefreshPending())
    UpdatePreview();
  // After a refresh that leaves nothing to apply or reports an error, the dialog stays open
  // without a message.
  if (FAsyncMode || FAffectedItems.empty() || !InputComplete() || !FError.isEmpty())
    return;
  // Exactly the set the question names is applied, whatever runs while it is open.
  const TBulkAffectedItems items = FAffectedItems;
  // Stopping the timer keeps a pending refresh from firing while the question is shown.
  FUpdateTimer->stop();
  // Kind 2 is a yes/no question, and No leaves the dialog open with the set unchanged.
  if (!Message(this, 2, ConfirmationText(items)))
    return;
  try {
    // The apply runs inside the controller's batch. A thrown error is shown and the dialog stays
    // open.
    FBatch([this, &items] { Apply(items); });
  } catch (const std::exception &e) {
    // The controller's error type is picked out with dynamic_cast so that its own message is shown
    // instead of what().
    const auto *error = dynamic_cast<const EComputerListError *>(&e);
    Message(this, 0, error ? error->Message() : QString::fromLocal8Bit(e.what()));
    return;
  }
  // Restores the confirmed set, so GetAffectedNames reports exactly what was applied.
  FAffectedItems = items;
  QDialog::accept();
}

void TBulkOperationsDialog::Apply(const TBulkAffectedItems &AItems)
{
  // Removal of inactive computers, duplicates, empty groups and pattern matches all go through one
  // engine call. Each other operation has its own call.
  switch (cbOperation->currentIndex()) {
  case 0:
  case 1:
  case 2:
  case 3:
    FEngine.RemoveItems(AItems);
    break;
  case 4:
    FEngine.Flatten(AItems);
    break;
  case 5:
    FEngine.Normalize(AItems);
    break;
  case 6:
    FEngine.Rename(AItems);
    break;
  case 7:
    FEngine.GroupBy(AItems);
    break;
  default:
    FEngine.FormatDescriptions(AItems);
    break;
  }
}

void TBulkOperationsDialog::reject()
{
  // Any running lookup is cancelled before the dialog closes.
  CancelPreview();
  QDialog::reject();
}

QStringList TBulkOperationsDialog::GetAffectedNames() const
{
  QStringList names;
  const int operation = cbOperation->currentIndex();
  // Removal operations report no names, since the caller rechecks only computers that remain.
  if (operation <= 3)
    return names;
  for (const TBulkAffectedItem &item : FAffectedItems) {
    if (item.Item->ItemType() != itComputer)
      continue;
    // Only computers are reported. Normalize and rename report NewValue when it is set; otherwise,
    // and for the other operations, the item's current name is used.
    names << ((operation == 5 || operation == 6) && !item.NewValue.isEmpty() ? item.NewValue : item.Item->Name());
  }
  return names;
}

// ---------------------------------------------------------------------------

bool TComputerListWidgetEditDialogs::EditComputer(QObject *AOwner, TEditDialogValues &AValues, bool AShowCredentials)
{
  // Each method here runs its dialog modally and writes the out values only on Accepted, so Cancel
  // leaves the caller's values untouched.
  TComputerEditDialog dialog(OwnerWidget(AOwner), AValues, AShowCredentials);
  if (dialog.exec() != QDialog::Accepted)
    return false;
  AValues = dialog.Values();
  return true;
}

bool TComputerListWidgetEditDialogs::EditGroup(QObject *AOwner, TEditDialogValues &AValues, bool AAdding,
                                               bool AShowCredentials)
{
  TGroupEditDialog dialog(OwnerWidget(AOwner), AValues, AAdding, AShowCredentials);
  if (dialog.exec() != QDialog::Accepted)
    return false;
  AValues = dialog.Values();
  return true;
}

bool TComputerListWidgetEditDialogs::AddMultipleComputers(QObject *AOwner, QString &AGroupName, QStringList &ANames)
{
  TAddMultipleComputersDialog dialog(OwnerWidget(AOwner));
  if (dialog.exec() != QDialog::Accepted)
    return false;
  AGroupName = dialog.GroupName();
  // The dialog's group name and names are copied out before it is destroyed.
  ANames = dialog.Names();
  return true;
}

bool TComputerListWidgetEditDialogs::BulkOperations(QObject *AOwner, TComputerList *AList, const TBatchRunner &ABatch,
                                                    QStringList &ANames)
{
  // ABatch is copied into the dialog, which builds its engine from the list and the lookups
  // parameter's default.
  TBulkOperationsDialog dialog(OwnerWidget(AOwner), AList, ABatch);
  if (dialog.exec() != QDialog::Accepted)
    return false;
  ANames = dialog.GetAffectedNames();
  return true;
}
