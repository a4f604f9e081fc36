#include "preferences/PreferencesDialog.h"

#include "app/AppOptionGroups.h"
#include "common/CommonIniSettingsStorage.h"
#include "common/CommonOptionRegistry.h"
#include "common/CommonSettingsManager.h"
#include "computerlist/ComputerListOptions.h"
#include "delivery/SendMessageOptions.h"
#include "languages/LanguagesManager.h"
#include "logging/LoggingManager.h"
#include "preferences/PreferencesPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray Sha256(const QString &APath)
{
  QFile file(APath);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

// Every group at its defaults, options.ini a file of the test's own with a
// line of the user's that no group knows.
class PreferencesDialogTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    TGeneralOptionsManager::GetInstance().ApplyOptions(TGeneralOptions());
    TComputerListManager::GetInstance()->ApplyOptions(TComputerListOptions());
    TLoggingManager::GetInstance()->ApplyOptions(TLoggingOptions());
    FOptionsPath = FDir.filePath(u"options.ini"_s);
    QFile file(FOptionsPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("; kept as written\r\n[Defaults]\r\nDefaultTCPPort=139\r\nMyOwnKey=x\r\n");
    file.close();
    TSettingsManager::GetInstance().Initialize(std::make_shared<TIniSettingsStorage>(FOptionsPath));
    RegisterOptionGroups();
    RegisterPreferencesPages();
  }
  void TearDown() override { TSettingsManager::GetInstance().Initialize(nullptr); }

  // A dialog shown as the window shows it; refusals are recorded, not shown in a box.
  std::unique_ptr<TdlgOptions> Open()
  {
    auto dialog = std::make_unique<TdlgOptions>();
    dialog->ShowError = [this](QWidget *, const QString &AMessage) { FErrors << AMessage; };
    dialog->show();
    return dialog;
  }

  template <class W> static W *Field(TdlgOptions &ADialog, const QString &AName)
  {
    W *widget = ADialog.findChild<W *>(AName);
    EXPECT_NE(widget, nullptr) << AName.toStdString();
    return widget;
  }

  QTemporaryDir FDir;
  QString FOptionsPath;
  QStringList FErrors;
};

} // namespace

// The program's pages are listed in their fixed order, each under its title.
TEST_F(PreferencesDialogTest, ListsTheProgramsPagesInOrder)
{
  const auto dialog = Open();
  // Pages of other libraries linked into the same program (appearance,
  // updates) may sit between them.
  const QStringList own = {u"General"_s, u"Computer list"_s, u"Logging"_s, u"Language"_s};
  ASSERT_GE(dialog->PageCount(), 4);
  QStringList titles;
  for (int i = 0; i < dialog->sidebarNav->count(); ++i)
    if (own.contains(dialog->sidebarNav->item(i)->text()))
      titles << dialog->sidebarNav->item(i)->text();
  EXPECT_EQ(titles, own);
  dialog->sidebarNav->setCurrentRow(dialog->FindPage(u"Logging"_s));
  EXPECT_EQ(dialog->cpOptions->currentWidget()->objectName(), u"crdLogging"_s);
}

// A number out of its range, or a log setting that cannot work, is refused
// with a message naming the field: the dialog stays open on that page, no
// option changes and options.ini keeps every byte.
TEST_F(PreferencesDialogTest, RefusalNamesTheFieldAndChangesNothing)
{
  struct TCase
  {
    QString Group;
    QString Switch; // a check box or radio button to turn on first
    QString Field;
    QString Text;
    QString Message;
  };
  const TCase cases[] = {
    {u"General"_s, u"rbTcpConnect"_s, u"edDefaultTCPPort"_s, u"70000"_s,
     u"Port number must be in range from 1 to 65535"_s},
    {u"General"_s, u"rbTcpConnect"_s, u"edDefaultTCPPort"_s, u"0"_s, u"Port number must be in range from 1 to 65535"_s},
    {u"General"_s, u"rbTcpConnect"_s, u"edDefaultTCPPort"_s, QString(),
     u"Port number must be in range from 1 to 65535"_s},
    {u"General"_s, u"rbPing"_s, u"edDefaultTimeout"_s, u"10001"_s, u"Timeout must be in range from 1 to 10000 ms"_s},
    {u"General"_s, QString(), u"edThreads"_s, u"101"_s, u"Threads must be in range from 1 to 100"_s},
    {u"General"_s, QString(), u"edThreads"_s, u"99999999999"_s, u"Threads must be in range from 1 to 100"_s},
    {u"ComputerList"_s, u"cbAutoUpdateEnabled"_s, u"edAutoUpdateInterval"_s, u"0"_s,
     u"Update interval must be between 1 and 86400 seconds"_s},
    {u"Logging"_s, u"chkFileEnabled"_s, u"edtFilePrefix"_s, u"  "_s, u"Log file prefix can't be empty"_s},
    {u"Logging"_s, u"chkFileEnabled"_s, u"edtFilePrefix"_s, u"../evil"_s,
     u"Log file prefix must be a plain file name part, without path separators, \"..\" or characters that file "
     "names can't hold"_s},
    {u"Logging"_s, u"chkFileEnabled"_s, u"edtMaxFileSize"_s, u"1001"_s,
     u"Max file size must be between 1 and 1000 MB"_s},
    {u"Logging"_s, u"chkFileEnabled"_s, u"edtMaxFiles"_s, u"0"_s, u"Max files count must be between 1 and 100"_s},
    // A file where the folder should be.
    {u"Logging"_s, u"chkFileEnabled"_s, u"edtFilePath"_s, FOptionsPath, u"Log path can't be used: "_s},
  };
  const QByteArray before = Sha256(FOptionsPath);
  ASSERT_FALSE(before.isEmpty());
  for (const TCase &c : cases) {
    SCOPED_TRACE(QString(c.Field + u" = \""_s + c.Text + u'"').toStdString());
    FErrors.clear();
    const auto dialog = Open();
    // A change on another page, to show that nothing at all is applied.
    Field<QComboBox>(*dialog, u"cmbComputerCaptionStyle"_s)->setCurrentIndex(3);
    if (!c.Switch.isEmpty())
      Field<QAbstractButton>(*dialog, c.Switch)->setChecked(true);
    Field<QLineEdit>(*dialog, c.Field)->setText(c.Text);
    dialog->accept();

    ASSERT_EQ(FErrors.size(), 1);
    EXPECT_TRUE(FErrors[0].startsWith(c.Message)) << FErrors[0].toStdString();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->CurrentPage(), dialog->FindPage(c.Group));
    EXPECT_EQ(Sha256(FOptionsPath), before);
    EXPECT_EQ(TGeneralOptionsManager::GetInstance().GetOptions(), TGeneralOptions());
    EXPECT_EQ(TComputerListManager::GetInstance()->Options(), TComputerListOptions());
    EXPECT_EQ(TLoggingManager::GetInstance()->Options(), TLoggingOptions());
  }
}

// OK applies and writes: an interval of 90 s is stored as 90000 ms; a port
// the chosen check does not use is not checked and the stored one stays; a
// line of the user's stays as written.
TEST_F(PreferencesDialogTest, OkAppliesAndSavesEveryGroup)
{
  const auto dialog = Open();
  Field<QRadioButton>(*dialog, u"rbPing"_s)->setChecked(true);
  Field<QLineEdit>(*dialog, u"edDefaultTCPPort"_s)->setText(u"70000"_s);
  Field<QLineEdit>(*dialog, u"edDefaultTimeout"_s)->setText(u"750"_s);
  Field<QLineEdit>(*dialog, u"edThreads"_s)->setText(u"7"_s);
  Field<QCheckBox>(*dialog, u"cbDontShowAskWizardIfEmpty"_s)->setChecked(true);
  Field<QComboBox>(*dialog, u"cmbComputerCaptionStyle"_s)->setCurrentIndex(2);
  Field<QCheckBox>(*dialog, u"cbSortOnlineFirst"_s)->setChecked(false);
  Field<QLineEdit>(*dialog, u"edAutoUpdateInterval"_s)->setText(u"90"_s);
  Field<QComboBox>(*dialog, u"cmbMinLevel"_s)->setCurrentIndex(0);
  // File logging off: its fields are neither checked nor taken when unusable.
  Field<QLineEdit>(*dialog, u"edtMaxFiles"_s)->setText(u"0"_s);
  dialog->accept();
  EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u"; "_s).toStdString();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);

  TGeneralOptions general;
  general.CheckState = cstPing;
  general.Timeout = 750;
  general.MaxThreads = 7;
  general.DontShowAskWizardIfEmpty = true;
  EXPECT_EQ(TGeneralOptionsManager::GetInstance().GetOptions(), general);
  const TComputerListOptions list = TComputerListManager::GetInstance()->Options();
  EXPECT_EQ(list.CaptionStyle, csName);
  EXPECT_EQ(list.AutoUpdateInterval, 90000u);
  EXPECT_FALSE(list.SortOnlineFirst);
  EXPECT_EQ(TLoggingManager::GetInstance()->Options().MinLevel, llDebug);
  EXPECT_EQ(TLoggingManager::GetInstance()->Options().FileMaxFiles, 10);

  const TIniSettingsStorage file(FOptionsPath);
  EXPECT_EQ(file.ReadString(u"Defaults"_s, u"IntervalUpdateComputerList"_s, QString()), u"90000"_s);
  EXPECT_EQ(file.ReadString(u"Defaults"_s, u"DefaultTCPPort"_s, QString()), u"139"_s);
  EXPECT_EQ(file.ReadString(u"Defaults"_s, u"DefaultTimeout"_s, QString()), u"750"_s);
  EXPECT_EQ(file.ReadString(u"Defaults"_s, u"iMaxThreads"_s, QString()), u"7"_s);
  EXPECT_EQ(file.ReadString(u"Defaults"_s, u"ComputerCaptionStyle"_s, QString()), u"2"_s);
  EXPECT_EQ(file.ReadString(u"Logging"_s, u"MinLevel"_s, QString()), u"0"_s);
  EXPECT_EQ(file.ReadString(u"Defaults"_s, u"MyOwnKey"_s, QString()), u"x"_s);
  QFile raw(FOptionsPath);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  EXPECT_TRUE(raw.readAll().startsWith("; kept as written\r\n[Defaults]\r\n"));
}

// Cancel applies nothing and writes nothing.
TEST_F(PreferencesDialogTest, CancelAppliesNothing)
{
  const QByteArray before = Sha256(FOptionsPath);
  const auto dialog = Open();
  Field<QLineEdit>(*dialog, u"edThreads"_s)->setText(u"2"_s);
  Field<QCheckBox>(*dialog, u"cbAutoUpdateEnabled"_s)->setChecked(false);
  dialog->CancelBtn->click();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(TGeneralOptionsManager::GetInstance().GetOptions(), TGeneralOptions());
  EXPECT_EQ(TComputerListManager::GetInstance()->Options(), TComputerListOptions());
  EXPECT_EQ(Sha256(FOptionsPath), before);
}

// An interval stored in milliseconds that are no whole second survives a
// confirmation that did not touch it, as does one beyond the field's range.
TEST_F(PreferencesDialogTest, UntouchedIntervalKeepsItsMilliseconds)
{
  for (const std::uint32_t stored : {1500u, 200000000u}) {
    TComputerListOptions options;
    options.AutoUpdateInterval = stored;
    TComputerListManager::GetInstance()->ApplyOptions(options);
    const auto dialog = Open();
    EXPECT_EQ(Field<QLineEdit>(*dialog, u"edAutoUpdateInterval"_s)->text(), QString::number((stored + 999) / 1000));
    dialog->accept();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(TComputerListManager::GetInstance()->Options().AutoUpdateInterval, stored);
  }
}

// The file level list offers the general level and above; the chosen file
// level stays while it is offered, and is stored as an absolute level.
TEST_F(PreferencesDialogTest, FileLevelsFollowTheGeneralLevel)
{
  TLoggingOptions logging;
  logging.MinLevel = llWarning;
  logging.FileMinLevel = llError;
  TLoggingManager::GetInstance()->ApplyOptions(logging);
  const auto dialog = Open();
  auto *general = Field<QComboBox>(*dialog, u"cmbMinLevel"_s);
  auto *file = Field<QComboBox>(*dialog, u"cmbFileMinLevel"_s);
  const auto items = [file] {
    QStringList texts;
    for (int i = 0; i < file->count(); ++i)
      texts << file->itemText(i);
    return texts;
  };
  EXPECT_EQ(items(), (QStringList{u"Warning"_s, u"Error"_s, u"Fatal"_s}));
  EXPECT_EQ(file->currentText(), u"Error"_s);
  general->setCurrentIndex(int(llDebug));
  EXPECT_EQ(file->count(), 5);
  EXPECT_EQ(file->currentText(), u"Error"_s);
  general->setCurrentIndex(int(llFatal));
  EXPECT_EQ(items(), QStringList{u"Fatal"_s});
  general->setCurrentIndex(int(llInfo));
  EXPECT_EQ(file->count(), 4);
  EXPECT_EQ(file->currentText(), u"Fatal"_s);
  file->setCurrentIndex(2); // Error
  dialog->accept();
  EXPECT_EQ(TLoggingManager::GetInstance()->Options().MinLevel, llInfo);
  EXPECT_EQ(TLoggingManager::GetInstance()->Options().FileMinLevel, llError);
}

namespace {
// A page another library registers: listed after the program's own; its
// refusal stops OK like theirs.
class TForeignPage : public ISettingsPage
{
public:
  explicit TForeignPage(bool *AApplied) : FApplied(AApplied) {}
  QStringList OptionGroups() const override { return {u"Foreign"_s}; }
  QString Title() const override { return u"Foreign"_s; }
  QWidget *CreateWidget(QWidget *AParent) override
  {
    FBox = new QCheckBox(u"Valid"_s, AParent);
    FBox->setObjectName(u"cbForeignValid"_s);
    return FBox;
  }
  bool Validate(QString &AErrorMessage) const override
  {
    if (!FBox->isChecked())
      AErrorMessage = u"Foreign field is wrong"_s;
    return FBox->isChecked();
  }
  void Apply() override { *FApplied = true; }

private:
  bool *FApplied;
  QCheckBox *FBox = nullptr;
};

// A page whose fields cannot be built is left out; the others still work.
class TBrokenPage : public TForeignPage
{
public:
  TBrokenPage() : TForeignPage(nullptr) {}
  QStringList OptionGroups() const override { return {u"Broken"_s}; }
  QWidget *CreateWidget(QWidget *) override { throw std::runtime_error("cannot build"); }
};
} // namespace

TEST_F(PreferencesDialogTest, PagesOfOtherLibrariesAreListedAndChecked)
{
  bool applied = false;
  TSettingsPageRegistry &registry = TSettingsPageRegistry::GetInstance();
  registry.Clear();
  registry.Register(u"Foreign"_s, [&applied] { return std::make_unique<TForeignPage>(&applied); });
  registry.Register(u"Broken"_s, [] { return std::make_unique<TBrokenPage>(); });
  RegisterPreferencesPages();
  {
    const auto dialog = Open();
    ASSERT_EQ(dialog->PageCount(), 5);
    EXPECT_EQ(dialog->FindPage(u"Foreign"_s), 4);
    Field<QLineEdit>(*dialog, u"edThreads"_s)->setText(u"4"_s);
    dialog->accept();
    EXPECT_EQ(FErrors, QStringList{u"Foreign field is wrong"_s});
    EXPECT_EQ(dialog->CurrentPage(), 4);
    EXPECT_FALSE(applied);
    EXPECT_EQ(TGeneralOptionsManager::GetInstance().GetOptions().MaxThreads, 10);
    Field<QCheckBox>(*dialog, u"cbForeignValid"_s)->setChecked(true);
    dialog->accept();
    EXPECT_TRUE(applied);
    EXPECT_EQ(TGeneralOptionsManager::GetInstance().GetOptions().MaxThreads, 4);
  }
  registry.Clear();
}

// Every page drawn as the user sees it, in English and in German (the
// language page then offers both); with PIGEONPOST_SCREENSHOT_DIR set, saved
// there as PNG files to be looked at.
TEST_F(PreferencesDialogTest, EveryPageDraws)
{
  const QString folder = qEnvironmentVariable("PIGEONPOST_SCREENSHOT_DIR");
  TLanguageManager &languages = TLanguageManager::GetInstance();
  languages.Initialize(QStringLiteral(PP_SOURCE_DIR "/data/languages/"));
  for (const QString &language : {u"English"_s, u"German"_s}) {
    ASSERT_TRUE(languages.SetLanguage(language));
    const auto dialog = Open();
    EXPECT_EQ(dialog->lblTitle->text(), language == u"German"_s ? u"Einstellungen"_s : u"Preferences"_s);
    // File logging is off: its fields and their labels are greyed.
    EXPECT_FALSE(Field<QLabel>(*dialog, u"lblMaxFileSizeUnit"_s)->isEnabled());
    EXPECT_FALSE(Field<QLabel>(*dialog, u"lblFilePath"_s)->isEnabled());
    for (int i = 0; i < dialog->PageCount(); ++i) {
      dialog->SelectPage(i);
      const QPixmap shot = dialog->grab();
      ASSERT_FALSE(shot.isNull());
      if (!folder.isEmpty()) {
        const QString name = u"preferences-%1-%2.png"_s.arg(language, dialog->Page(i)->OptionGroups().value(0));
        EXPECT_TRUE(shot.save(QDir(folder).filePath(name)));
      }
    }
  }
  languages.SetLanguage(QString());
}
