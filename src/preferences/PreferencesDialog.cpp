/*
 * Builds the preferences dialog from the registered settings pages and saves the options file once
 * they are applied. The constructor asks the registry for fresh pages, sorts them by their first
 * option group, and keeps only those whose widget could be built. As a result, a page's index is
 * the same in FPages, in the sidebar and in the stacked widget. Choosing a sidebar row switches
 * the stack. On OK every page is validated before any is applied, and the applied options are then
 * saved through the save function given to the constructor, SaveOptionsFile by default.
 */
#include "preferences/PreferencesDialog.h"

#include "common/CommonErrors.h"
#include "common/CommonOptionRegistry.h"
#include "common/CommonSettingsManager.h"
#include "languages/LanguagesFormTranslator.h"
#include "languages/LanguagesManager.h"
#include "languages/LanguagesTranslation.h"
#include "languages/LanguagesWindowTexts.h"
#include "logging/LoggingLogger.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The program's own groups in the order the sidebar lists them; a page of
// another group follows them in the order it was registered.
const QStringList GroupOrder = {u"General"_s,  u"ComputerList"_s, u"Appearance"_s, u"Logging"_s,
                                u"Language"_s, u"Updates"_s,      u"AutoUpdate"_s};

// Sort key of a page: the position of its first group in GroupOrder, or one past the end for a
// page with no group or an unknown one. E.g. pages registered as General, Logging, X and
// ComputerList get 0, 3, 7 and 1, and are listed General, ComputerList, Logging, X.
int OrderOf(const ISettingsPage &APage)
{
  const QStringList groups = APage.OptionGroups();
  const qsizetype index = groups.isEmpty() ? -1 : GroupOrder.indexOf(groups.first());
  return index < 0 ? int(GroupOrder.size()) : int(index);
}

QStyle::StandardPixmap IconOf(const ISettingsPage &APage)
{
  // value(0) gives an empty string for a page with no groups, which falls through to the default
  // icon.
  const QString group = APage.OptionGroups().value(0);
  if (group == u"General"_s)
    return QStyle::SP_ComputerIcon;
  if (group == u"ComputerList"_s)
    return QStyle::SP_DirHomeIcon;
  if (group == u"Logging"_s)
    return QStyle::SP_FileDialogDetailedView;
  if (group == u"Language"_s)
    return QStyle::SP_MessageBoxQuestion;
  if (group == u"Updates"_s || group == u"AutoUpdate"_s)
    return QStyle::SP_BrowserReload;
  return QStyle::SP_FileDialogInfoView;
}

} // namespace

// With no storage configured there is nothing to write, and the call counts as done. The language
// is written before the option groups, and Flush is what reaches the file; only its failure is
// logged and reported as false.
bool SaveOptionsFile()
{
  const ISettingsStoragePtr storage = TSettingsManager::GetInstance().Storage();
  if (!storage)
    return true;
  TLanguageManager::GetInstance().SaveToStorage(*storage);
  TOptionGroupRegistry::GetInstance().SaveAll(*storage);
  if (TSettingsManager::GetInstance().Flush())
    return true;
  LogError(u"Settings"_s, u"Couldn't save the settings file"_s);
  return false;
}

TdlgOptions::TdlgOptions(QWidget *AParent, TSaveOptions ASave) : QDialog(AParent), FSave(std::move(ASave))
{
  setObjectName(u"dlgOptions"_s);
  SetTranslatedText(this, "windowTitle", u"Preferences"_s);
  // The default shows a critical message box titled with the translated "Error"; the member can be
  // replaced after construction.
  ShowError = [](QWidget *AParent, const QString &AMessage) {
    QMessageBox::critical(AParent, T(u"Error"_s), AMessage);
  };

  auto *pnlHeader = new QWidget(this);
  pnlHeader->setObjectName(u"pnlHeader"_s);
  auto *headerLayout = new QHBoxLayout(pnlHeader);
  auto *imgHeader = new QLabel(pnlHeader);
  imgHeader->setPixmap(style()->standardIcon(QStyle::SP_FileDialogListView).pixmap(32, 32));
  lblTitle = new QLabel(pnlHeader);
  lblTitle->setObjectName(u"lblTitle"_s);
  SetTranslatedText(lblTitle, "text", u"Preferences"_s);
  QFont titleFont = lblTitle->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
  titleFont.setBold(true);
  lblTitle->setFont(titleFont);
  lblSubtitle = new QLabel(pnlHeader);
  lblSubtitle->setObjectName(u"lblSubtitle"_s);
  SetTranslatedText(lblSubtitle, "text", u"Application settings"_s);
  auto *titles = new QVBoxLayout;
  titles->addWidget(lblTitle);
  titles->addWidget(lblSubtitle);
  headerLayout->addWidget(imgHeader);
  headerLayout->addLayout(titles, 1);

  sidebarNav = new QListWidget(this);
  sidebarNav->setObjectName(u"sidebarNav"_s);
  sidebarNav->setIconSize(QSize(20, 20));
  sidebarNav->setSpacing(2);
  cpOptions = new QStackedWidget(this);
  cpOptions->setObjectName(u"cpOptions"_s);

  // Fresh pages each time; a library's page that fails to build is left out
  // (and logged) rather than keeping the user from every other setting.
  FPages = TSettingsPageRegistry::GetInstance().CreatePages();
  // stable_sort keeps registration order among pages with the same key.
  std::stable_sort(FPages.begin(), FPages.end(),
                   [](const auto &A, const auto &B) { return OrderOf(*A) < OrderOf(*B); });
  // Pages without a widget are erased rather than skipped. This keeps every remaining index in
  // FPages equal to its sidebar row and stack index, which Page, FindPage, SelectPage and accept
  // rely on.
  for (auto it = FPages.begin(); it != FPages.end();) {
    QWidget *widget = nullptr;
    try {
      widget = (*it)->CreateWidget(cpOptions);
    } catch (const std::exception &e) {
      LogError(u"Settings"_s, u"The settings page \"%s\" could not be built: %s"_s, (*it)->Title(),
               ExceptionMessage(e));
    }
    if (!widget) {
      it = FPages.erase(it);
      continue;
    }
    cpOptions->addWidget(widget);
    auto *item = new QListWidgetItem(style()->standardIcon(IconOf(**it)), (*it)->Title(), sidebarNav);
    item->setSizeHint(QSize(0, 30));
    ++it;
  }
  // At least 160 pixels, or the widest title plus 24 pixels when that is wider.
  sidebarNav->setFixedWidth(std::max(160, sidebarNav->sizeHintForColumn(0) + 24));
  connect(sidebarNav, &QListWidget::currentRowChanged, cpOptions, &QStackedWidget::setCurrentIndex);

  auto *body = new QHBoxLayout;
  body->addWidget(sidebarNav);
  body->addWidget(cpOptions, 1);

  auto *pnlButtons = new QDialogButtonBox(this);
  pnlButtons->setObjectName(u"pnlButtons"_s);
  OKBtn = pnlButtons->addButton(QString(), QDialogButtonBox::AcceptRole);
  OKBtn->setObjectName(u"OKBtn"_s);
  SetTranslatedText(OKBtn, "text", u"OK"_s);
  OKBtn->setDefault(true);
  CancelBtn = pnlButtons->addButton(QString(), QDialogButtonBox::RejectRole);
  CancelBtn->setObjectName(u"CancelBtn"_s);
  SetTranslatedText(CancelBtn, "text", u"Cancel"_s);
  connect(pnlButtons, &QDialogButtonBox::accepted, this, &TdlgOptions::accept);
  connect(pnlButtons, &QDialogButtonBox::rejected, this, &TdlgOptions::reject);

  auto *layout = new QVBoxLayout(this);
  layout->addWidget(pnlHeader);
  layout->addLayout(body, 1);
  layout->addWidget(pnlButtons);
  resize(720, 480);
  TranslateForm(this);
  // Shows the first page; with no pages, SelectPage ignores the index.
  SelectPage(0);
}

TdlgOptions::~TdlgOptions() = default;

ISettingsPage *TdlgOptions::Page(int AIndex) const
{
  // Indexes out of range give null instead of failing.
  return AIndex >= 0 && AIndex < PageCount() ? FPages[size_t(AIndex)].get() : nullptr;
}

QWidget *TdlgOptions::PageWidget(int AIndex) const { return cpOptions->widget(AIndex); }

// The first page whose groups contain AGroup wins.
int TdlgOptions::FindPage(const QString &AGroup) const
{
  for (int i = 0; i < PageCount(); ++i)
    if (FPages[size_t(i)]->OptionGroups().contains(AGroup))
      return i;
  return -1;
}

int TdlgOptions::CurrentPage() const { return cpOptions->currentIndex(); }

void TdlgOptions::SelectPage(int AIndex)
{
  if (AIndex < 0 || AIndex >= PageCount())
    return;
  // The stack is also set directly, so it is right even when the row was already current and
  // setCurrentRow emits no change signal.
  sidebarNav->setCurrentRow(AIndex);
  cpOptions->setCurrentIndex(AIndex);
}

void TdlgOptions::accept()
{
  // Every page first: one refusal anywhere applies and saves nothing.
  for (int i = 0; i < PageCount(); ++i) {
    QString message;
    bool valid = false;
    // A page that throws counts as refusing, with the exception text as its message.
    try {
      valid = FPages[size_t(i)]->Validate(message);
    } catch (const std::exception &e) {
      message = ExceptionMessage(e);
    }
    if (!valid) {
      // The page has put the focus on its field, which gets it once shown.
      SelectPage(i);
      ShowError(this, message);
      return;
    }
  }
  QStringList failures;
  // Every page is applied even when an earlier one throws; the failures are gathered and reported
  // together.
  for (const auto &page : FPages) {
    try {
      page->Apply();
    } catch (const std::exception &e) {
      failures << page->Title() + u": "_s + ExceptionMessage(e);
    }
  }
  for (const QString &failure : failures)
    LogError(u"Settings"_s, u"Couldn't apply settings: %s"_s, failure);
  // The save runs even after failed applies, so the pages that did apply are kept in the file; an
  // empty save function skips saving.
  if (FSave && !FSave())
    failures << T(u"The settings are in effect, but they couldn't be saved to the options file"_s);
  if (!failures.isEmpty())
    ShowError(this, failures.join(u"\n"_s));
  // The dialog closes after an apply or save failure too, since the changes already took effect;
  // only a validation refusal keeps it open.
  QDialog::accept();
}
