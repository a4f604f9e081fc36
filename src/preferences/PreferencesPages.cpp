/*
 * Builds four settings pages (general checks and workers, the computer list, logging and the
 * interface language) and registers a factory for each under its option group. Each page reads the
 * options in force when its widget is built. It validates only the fields the current choices make
 * usable. On Apply it reads the options in force again, overlays the edited fields, and hands the
 * result to its manager only when it differs. The widget pointers a page keeps are set by
 * CreateWidget, so Validate and Apply must be called only after it has built the page.
 */
#include "preferences/PreferencesPages.h"

#include "common/CommonErrors.h"
#include "common/CommonFormat.h"
#include "common/CommonSettingsPage.h"
#include "common/CommonText.h"
#include "computerlist/ComputerListOptions.h"
#include "delivery/SendMessageOptions.h"
#include "languages/LanguagesManager.h"
#include "languages/LanguagesOptions.h"
#include "languages/LanguagesTranslation.h"
#include "languages/LanguagesWindowTexts.h"
#include "logging/LoggingManager.h"
#include "logging/LoggingOptions.h"
#include "preferences/PreferencesFields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Label whose source text is passed to SetTranslatedText instead of being set directly.
QLabel *NewLabel(const QString &AName, const QString &ASource, QWidget *AParent)
{
  auto *label = new QLabel(AParent);
  label->setObjectName(AName);
  SetTranslatedText(label, "text", ASource);
  return label;
}

// Sets the object name and returns the same widget, so creating and naming fit in one expression.
template <class W> W *Named(W *AWidget, const QString &AName)
{
  AWidget->setObjectName(AName);
  return AWidget;
}

// The range of an integer key of a group's table.
template <class R> std::pair<int, int> RangeOf(const QString &AKey)
{
  // A key missing from the table gives the range 1 to 1, so its field accepts only 1.
  const TOptionKeyInfo *key = R::OptionTable().Find(AKey);
  return key ? std::pair{key->Min, key->Max} : std::pair{1, 1};
}

// Refuses the field: the focus goes to it (it gets it once its page shows).
bool Refuse(QWidget *AField, QString &AErrorMessage, const QString &AMessage)
{
  // Returns false so a page's Validate can return the call's result directly.
  AErrorMessage = AMessage;
  AField->setFocus();
  return false;
}

// ---- General: the check before a send and the number of workers ------------

class TGeneralSettingsPage : public ISettingsPage
{
public:
  QStringList OptionGroups() const override { return {u"General"_s}; }
  QString Title() const override { return T(u"General"_s); }

  // The radio choice is set after the layout and before the toggled connections. Setting it
  // therefore does not run UpdateEnabling, which is called once at the end instead.
  QWidget *CreateWidget(QWidget *AParent) override
  {
    auto *page = Named(new QWidget(AParent), u"crdGeneral"_s);
    const TGeneralOptions options = TGeneralOptionsManager::GetInstance().GetOptions();

    cbDontShowAskWizardIfEmpty = Named(new QCheckBox(page), u"cbDontShowAskWizardIfEmpty"_s);
    SetTranslatedText(cbDontShowAskWizardIfEmpty, "text", u"At startup don't show Wizard if computer list is empty"_s);
    cbDontShowAskWizardIfEmpty->setChecked(options.DontShowAskWizardIfEmpty);

    auto *gbCheckState = Named(new QGroupBox(page), u"gbCheckState"_s);
    SetTranslatedText(gbCheckState, "title", u"Check state"_s);
    auto *note =
      NewLabel(u"lblCheckStateNote"_s, u"Select the type of checking remote computer's state"_s, gbCheckState);
    note->setWordWrap(true);
    rbDontCheckState = Named(new QRadioButton(gbCheckState), u"rbDontCheckState"_s);
    SetTranslatedText(rbDontCheckState, "text", u"Don't check state"_s);
    rbPing = Named(new QRadioButton(gbCheckState), u"rbPing"_s);
    SetTranslatedText(rbPing, "text", u"Ping"_s);
    rbTcpConnect = Named(new QRadioButton(gbCheckState), u"rbTcpConnect"_s);
    SetTranslatedText(rbTcpConnect, "text", u"TCP connect to port"_s);

    // The port range comes from the option table, so the field and the stored option share one
    // definition.
    const auto [portMin, portMax] = RangeOf<TGeneralOptions>(u"DefaultTCPPort"_s);
    edDefaultTCPPort =
      Named(new TNumberField(
              portMin, portMax,
              [](int AMin, int AMax) { return Format(T(u"Port number must be in range from %d to %d"_s), AMin, AMax); },
              gbCheckState),
            u"edDefaultTCPPort"_s);
    // SetValue also records the text that Unchanged compares with.
    edDefaultTCPPort->SetValue(options.TCPPort);
    edDefaultTCPPort->setMaximumWidth(90);
    const auto [timeoutMin, timeoutMax] = RangeOf<TGeneralOptions>(u"DefaultTimeout"_s);
    edDefaultTimeout =
      Named(new TNumberField(
              timeoutMin, timeoutMax,
              [](int AMin, int AMax) { return Format(T(u"Timeout must be in range from %d to %d ms"_s), AMin, AMax); },
              gbCheckState),
            u"edDefaultTimeout"_s);
    edDefaultTimeout->SetValue(options.Timeout);
    edDefaultTimeout->setMaximumWidth(90);
    lblDefaultTimeout = NewLabel(u"lblDefaultTimeout"_s, u"Timeout"_s, gbCheckState);
    lblDefaultTimeoutms = NewLabel(u"lblDefaultTimeoutms"_s, u"ms"_s, gbCheckState);

    auto *checkLayout = new QVBoxLayout(gbCheckState);
    checkLayout->addWidget(note);
    checkLayout->addWidget(rbDontCheckState);
    checkLayout->addWidget(rbPing);
    auto *tcpRow = new QHBoxLayout;
    tcpRow->addWidget(rbTcpConnect);
    tcpRow->addWidget(edDefaultTCPPort);
    tcpRow->addStretch(1);
    checkLayout->addLayout(tcpRow);
    auto *timeoutRow = new QHBoxLayout;
    timeoutRow->addWidget(lblDefaultTimeout);
    timeoutRow->addWidget(edDefaultTimeout);
    timeoutRow->addWidget(lblDefaultTimeoutms);
    timeoutRow->addStretch(1);
    checkLayout->addLayout(timeoutRow);

    const auto [threadsMin, threadsMax] = RangeOf<TGeneralOptions>(u"iMaxThreads"_s);
    edThreads = Named(
      new TNumberField(
        threadsMin, threadsMax,
        [](int AMin, int AMax) { return Format(T(u"Threads must be in range from %d to %d"_s), AMin, AMax); }, page),
      u"edThreads"_s);
    edThreads->SetValue(options.MaxThreads);
    edThreads->setMaximumWidth(90);
    lblThreads = NewLabel(u"lblThreads"_s, u"Threads:"_s, page);
    auto *threadsRow = new QHBoxLayout;
    threadsRow->addWidget(lblThreads);
    threadsRow->addWidget(edThreads);
    threadsRow->addStretch(1);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(cbDontShowAskWizardIfEmpty);
    layout->addWidget(gbCheckState);
    layout->addLayout(threadsRow);
    layout->addStretch(1);

    // Any check state other than none or TCP connect shows as Ping.
    switch (options.CheckState) {
    case cstNone:
      rbDontCheckState->setChecked(true);
      break;
    case cstTCPConnect:
      rbTcpConnect->setChecked(true);
      break;
    default:
      rbPing->setChecked(true);
      break;
    }
    // Switching radio buttons toggles both the old and the new one, so enabling is refreshed for
    // either.
    for (QRadioButton *button : {rbDontCheckState, rbPing, rbTcpConnect})
      QObject::connect(button, &QRadioButton::toggled, page, [this] { UpdateEnabling(); });
    UpdateEnabling();
    return page;
  }

  // Only the fields the chosen check uses are checked: the port only for TCP connect, the timeout
  // for Ping and TCP connect, the thread count always. E.g. Ping with port text 70000 passes.
  bool Validate(QString &AErrorMessage) const override
  {
    if (rbTcpConnect->isChecked() && !edDefaultTCPPort->Validate(AErrorMessage))
      return Refuse(edDefaultTCPPort, AErrorMessage, AErrorMessage);
    if (!rbDontCheckState->isChecked() && !edDefaultTimeout->Validate(AErrorMessage))
      return Refuse(edDefaultTimeout, AErrorMessage, AErrorMessage);
    if (!edThreads->Validate(AErrorMessage))
      return Refuse(edThreads, AErrorMessage, AErrorMessage);
    return true;
  }

  void Apply() override
  {
    TGeneralOptionsManager &manager = TGeneralOptionsManager::GetInstance();
    // Starts from the options in force, so options this page does not show are kept.
    TGeneralOptions options = manager.GetOptions();
    options.DontShowAskWizardIfEmpty = cbDontShowAskWizardIfEmpty->isChecked();
    // With neither TCP connect nor Ping checked, the state is none.
    options.CheckState = rbTcpConnect->isChecked() ? cstTCPConnect : rbPing->isChecked() ? cstPing : cstNone;
    // A field the check does not use keeps the value it had.
    if (options.CheckState == cstTCPConnect)
      options.TCPPort = edDefaultTCPPort->Value().value_or(options.TCPPort);
    if (options.CheckState != cstNone)
      options.Timeout = edDefaultTimeout->Value().value_or(options.Timeout);
    // After a passing Validate the value is in range; value_or keeps the old value when the text
    // is not.
    options.MaxThreads = edThreads->Value().value_or(options.MaxThreads);
    // Comparing with the options fetched again means the manager is called only on a real
    // difference.
    if (!(options == manager.GetOptions()))
      manager.ApplyOptions(options);
  }

private:
  void UpdateEnabling()
  {
    // The timeout and its labels are usable for any check; the port only for TCP connect.
    const bool checks = !rbDontCheckState->isChecked();
    for (QWidget *widget : std::initializer_list<QWidget *>{edDefaultTimeout, lblDefaultTimeout, lblDefaultTimeoutms})
      widget->setEnabled(checks);
    edDefaultTCPPort->setEnabled(rbTcpConnect->isChecked());
  }

  QCheckBox *cbDontShowAskWizardIfEmpty = nullptr;
  QRadioButton *rbDontCheckState = nullptr;
  QRadioButton *rbPing = nullptr;
  QRadioButton *rbTcpConnect = nullptr;
  TNumberField *edDefaultTCPPort = nullptr;
  TNumberField *edDefaultTimeout = nullptr;
  QLabel *lblDefaultTimeout = nullptr;
  QLabel *lblDefaultTimeoutms = nullptr;
  TNumberField *edThreads = nullptr;
  QLabel *lblThreads = nullptr;
};

// ---- Computer list: captions, order and the periodic status check ----------

class TComputerListSettingsPage : public ISettingsPage
{
public:
  // The interval is shown in seconds, up to a day.
  static constexpr int IntervalSecondsMin = 1;
  // 86400 seconds is one day; converted in Apply, 86400 * 1000 = 86,400,000 still fits a 32-bit
  // unsigned value.
  static constexpr int IntervalSecondsMax = 86400;

  QStringList OptionGroups() const override { return {u"ComputerList"_s}; }
  QString Title() const override { return T(u"Computer list"_s); }

  QWidget *CreateWidget(QWidget *AParent) override
  {
    auto *page = Named(new QWidget(AParent), u"crdComputerlist"_s);
    // The snapshot fills the widgets; Apply reads the manager again instead of using it.
    FOptions = TComputerListManager::GetInstance()->Options();

    auto *gbDisplay = Named(new QGroupBox(page), u"gbDisplay"_s);
    SetTranslatedText(gbDisplay, "title", u"Display"_s);
    auto *lblCaptionStyle = NewLabel(u"lblComputerCaptionStyle"_s, u"Show computer caption as"_s, gbDisplay);
    cmbComputerCaptionStyle = Named(new QComboBox(gbDisplay), u"cmbComputerCaptionStyle"_s);
    const QString name = T(u"Computer name"_s);
    const QString description = T(u"Description"_s);
    // In the order of the caption styles.
    cmbComputerCaptionStyle->addItems(
      {Format(u"%s (%s)"_s, name, description), Format(u"%s (%s)"_s, description, name), name, description});
    // A stored style outside the list shows as the first entry.
    const int style = int(FOptions.CaptionStyle);
    cmbComputerCaptionStyle->setCurrentIndex(style >= 0 && style < cmbComputerCaptionStyle->count() ? style : 0);
    cbSortOnlineFirst = Named(new QCheckBox(gbDisplay), u"cbSortOnlineFirst"_s);
    SetTranslatedText(cbSortOnlineFirst, "text", u"Show online computers before offline ones"_s);
    cbSortOnlineFirst->setChecked(FOptions.SortOnlineFirst);
    auto *displayLayout = new QFormLayout(gbDisplay);
    displayLayout->addRow(lblCaptionStyle, cmbComputerCaptionStyle);
    displayLayout->addRow(cbSortOnlineFirst);

    auto *gbAutoUpdate = Named(new QGroupBox(page), u"gbAutoUpdate"_s);
    SetTranslatedText(gbAutoUpdate, "title", u"Auto update"_s);
    cbAutoUpdateEnabled = Named(new QCheckBox(gbAutoUpdate), u"cbAutoUpdateEnabled"_s);
    SetTranslatedText(cbAutoUpdateEnabled, "text", u"Automatically update computer list"_s);
    cbAutoUpdateEnabled->setChecked(FOptions.AutoUpdateEnabled);
    lblAutoUpdateInterval = NewLabel(u"lblAutoUpdateInterval"_s, u"Update interval in seconds"_s, gbAutoUpdate);
    edAutoUpdateInterval =
      Named(new TNumberField(
              IntervalSecondsMin, IntervalSecondsMax,
              [](int AMin, int AMax) {
                return Format(T(u"Update interval must be between %d and %d seconds"_s), AMin, AMax);
              },
              gbAutoUpdate),
            u"edAutoUpdateInterval"_s);
    // Stored in milliseconds; a part of a second shows as the whole second
    // it starts, and is kept unless the field is changed.
    edAutoUpdateInterval->SetValue(
      int(std::min<std::uint32_t>((FOptions.AutoUpdateInterval + 999) / 1000, 0x7FFFFFFF)));
    edAutoUpdateInterval->setMaximumWidth(90);
    auto *updateLayout = new QFormLayout(gbAutoUpdate);
    updateLayout->addRow(cbAutoUpdateEnabled);
    updateLayout->addRow(lblAutoUpdateInterval, edAutoUpdateInterval);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(gbDisplay);
    layout->addWidget(gbAutoUpdate);
    layout->addStretch(1);
    QObject::connect(cbAutoUpdateEnabled, &QCheckBox::toggled, page, [this] { UpdateEnabling(); });
    UpdateEnabling();
    return page;
  }

  // An untouched interval is not checked. E.g. a stored 1500 ms shows as (1500 + 999) / 1000 = 2
  // seconds, passes, and stays 1500 ms; only an edited value must lie within 1 to 86400.
  bool Validate(QString &AErrorMessage) const override
  {
    if (cbAutoUpdateEnabled->isChecked() && !edAutoUpdateInterval->Unchanged() &&
        !edAutoUpdateInterval->Validate(AErrorMessage))
      return Refuse(edAutoUpdateInterval, AErrorMessage, AErrorMessage);
    return true;
  }

  void Apply() override
  {
    TComputerListManager &manager = *TComputerListManager::GetInstance();
    // The options in force now (the default list may have changed meanwhile).
    TComputerListOptions options = manager.Options();
    const int style = cmbComputerCaptionStyle->currentIndex();
    // A combo with no selection gives -1, which maps to the first caption style.
    options.CaptionStyle = style < 0 ? csNameDescription : TCaptionStyle(style);
    options.SortOnlineFirst = cbSortOnlineFirst->isChecked();
    options.AutoUpdateEnabled = cbAutoUpdateEnabled->isChecked();
    // The interval is rewritten only when auto update is on and the field was edited; seconds
    // become milliseconds, e.g. 90 gives 90000.
    if (options.AutoUpdateEnabled && !edAutoUpdateInterval->Unchanged())
      if (const auto seconds = edAutoUpdateInterval->Value())
        options.AutoUpdateInterval = std::uint32_t(*seconds) * 1000u;
    if (!(options == manager.Options()))
      manager.ApplyOptions(options);
  }

private:
  void UpdateEnabling()
  {
    // Validate and Apply both ignore the interval while the checkbox is off.
    lblAutoUpdateInterval->setEnabled(cbAutoUpdateEnabled->isChecked());
    edAutoUpdateInterval->setEnabled(cbAutoUpdateEnabled->isChecked());
  }

  TComputerListOptions FOptions;
  QComboBox *cmbComputerCaptionStyle = nullptr;
  QCheckBox *cbSortOnlineFirst = nullptr;
  QCheckBox *cbAutoUpdateEnabled = nullptr;
  QLabel *lblAutoUpdateInterval = nullptr;
  TNumberField *edAutoUpdateInterval = nullptr;
};

// ---- Logging: the log's level and the log files -----------------------------

const QStringList LevelNames = {u"Debug"_s, u"Info"_s, u"Warning"_s, u"Error"_s, u"Fatal"_s};

// Logging page. The file level list starts at the general level, so FFileLevelBase maps the file
// list's index back to an absolute level.
class TLoggingSettingsPage : public ISettingsPage
{
public:
  QStringList OptionGroups() const override { return {u"Logging"_s}; }
  QString Title() const override { return T(u"Logging"_s); }

  QWidget *CreateWidget(QWidget *AParent) override
  {
    auto *page = Named(new QWidget(AParent), u"crdLogging"_s);
    // Read once to fill the fields; Apply reads the options in force again.
    const TLoggingOptions options = TLoggingManager::GetInstance()->Options();

    auto *gbGeneral = Named(new QGroupBox(page), u"gbLoggingGeneral"_s);
    SetTranslatedText(gbGeneral, "title", u"General"_s);
    cmbMinLevel = Named(new QComboBox(gbGeneral), u"cmbMinLevel"_s);
    for (const QString &level : LevelNames)
      cmbMinLevel->addItem(T(level));
    // Stored levels outside Debug to Fatal are clamped into the list, which starts at Debug so the
    // index equals the level.
    cmbMinLevel->setCurrentIndex(std::clamp(int(options.MinLevel), 0, int(llFatal)));
    auto *generalLayout = new QFormLayout(gbGeneral);
    generalLayout->addRow(NewLabel(u"lblMinLevel"_s, u"Minimum level"_s, gbGeneral), cmbMinLevel);

    auto *gbFile = Named(new QGroupBox(page), u"gbFileLogging"_s);
    SetTranslatedText(gbFile, "title", u"File logging"_s);
    chkFileEnabled = Named(new QCheckBox(gbFile), u"chkFileEnabled"_s);
    SetTranslatedText(chkFileEnabled, "text", u"Enable file logging"_s);
    chkFileEnabled->setChecked(options.FileEnabled);
    cmbFileMinLevel = Named(new QComboBox(gbFile), u"cmbFileMinLevel"_s);
    edtFilePath = Named(new QLineEdit(gbFile), u"edtFilePath"_s);
    edtFilePath->setText(options.FilePath);
    // An empty path is the data folder's "Logs", which moves with the data folder.
    edtFilePath->setPlaceholderText(QDir::toNativeSeparators(TLoggingOptions::GetDefaultLogPath()));
    btnBrowsePath = Named(new QPushButton(u"..."_s, gbFile), u"btnBrowsePath"_s);
    btnBrowsePath->setMaximumWidth(32);
    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(edtFilePath, 1);
    pathRow->addWidget(btnBrowsePath);
    edtFilePrefix = Named(new QLineEdit(gbFile), u"edtFilePrefix"_s);
    edtFilePrefix->setText(options.FilePrefix);
    cmbFileFormat = Named(new QComboBox(gbFile), u"cmbFileFormat"_s);
    cmbFileFormat->addItems({T(u"CSV"_s), T(u"Text"_s), T(u"JSON"_s)});
    // The combo index is passed to IntToLogFileFormat in Apply; stored values outside the three
    // entries are clamped.
    cmbFileFormat->setCurrentIndex(std::clamp(int(options.FileFormat), 0, 2));
    edtMaxFileSize =
      Named(new TNumberField(
              TLoggingOptions::FileMaxSizeMBMin, TLoggingOptions::FileMaxSizeMBMax,
              [](int AMin, int AMax) { return Format(T(u"Max file size must be between %d and %d MB"_s), AMin, AMax); },
              gbFile),
            u"edtMaxFileSize"_s);
    edtMaxFileSize->SetValue(options.FileMaxSizeMB);
    edtMaxFileSize->setMaximumWidth(90);
    auto *sizeRow = new QHBoxLayout;
    sizeRow->addWidget(edtMaxFileSize);
    lblMaxFileSizeUnit = NewLabel(u"lblMaxFileSizeUnit"_s, u"MB"_s, gbFile);
    sizeRow->addWidget(lblMaxFileSizeUnit);
    sizeRow->addStretch(1);
    edtMaxFiles =
      Named(new TNumberField(
              TLoggingOptions::FileMaxFilesMin, TLoggingOptions::FileMaxFilesMax,
              [](int AMin, int AMax) { return Format(T(u"Max files count must be between %d and %d"_s), AMin, AMax); },
              gbFile),
            u"edtMaxFiles"_s);
    edtMaxFiles->SetValue(options.FileMaxFiles);
    edtMaxFiles->setMaximumWidth(90);

    auto *fileLayout = new QFormLayout(gbFile);
    fileLayout->addRow(chkFileEnabled);
    // The labels are kept so that UpdateEnabling can grey them out together with their fields.
    FFileLabels = {NewLabel(u"lblFileMinLevel"_s, u"Minimum level"_s, gbFile),
                   NewLabel(u"lblFilePath"_s, u"Log path"_s, gbFile),
                   NewLabel(u"lblFilePrefix"_s, u"File prefix"_s, gbFile),
                   NewLabel(u"lblFileFormat"_s, u"File format"_s, gbFile),
                   NewLabel(u"lblMaxFileSize"_s, u"Max file size"_s, gbFile),
                   NewLabel(u"lblMaxFiles"_s, u"Max files count"_s, gbFile)};
    fileLayout->addRow(FFileLabels[0], cmbFileMinLevel);
    fileLayout->addRow(FFileLabels[1], pathRow);
    fileLayout->addRow(FFileLabels[2], edtFilePrefix);
    fileLayout->addRow(FFileLabels[3], cmbFileFormat);
    fileLayout->addRow(FFileLabels[4], sizeRow);
    fileLayout->addRow(FFileLabels[5], edtMaxFiles);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(gbGeneral);
    layout->addWidget(gbFile);
    layout->addStretch(1);

    // Filled from the stored file level after the general list has its selection, since the base
    // is read from that list.
    FillFileLevels(int(options.FileMinLevel));
    // FileMinLevel is evaluated before FillFileLevels moves the base, so the absolute level chosen
    // before the change is the one carried over.
    QObject::connect(cmbMinLevel, &QComboBox::currentIndexChanged, page, [this] { FillFileLevels(FileMinLevel()); });
    QObject::connect(chkFileEnabled, &QCheckBox::toggled, page, [this] { UpdateEnabling(); });
    QObject::connect(btnBrowsePath, &QPushButton::clicked, page, [this] { BrowsePath(); });
    UpdateEnabling();
    return page;
  }

  // Nothing is checked while file logging is off, so its fields may hold anything then.
  bool Validate(QString &AErrorMessage) const override
  {
    if (!chkFileEnabled->isChecked())
      return true;
    // The prefix is trimmed before both checks and before Apply stores it, so surrounding spaces
    // never count.
    const QString prefix = Trim(edtFilePrefix->text());
    if (prefix.isEmpty())
      return Refuse(edtFilePrefix, AErrorMessage, T(u"Log file prefix can't be empty"_s));
    if (!TLoggingOptions::IsValidFilePrefix(prefix))
      return Refuse(edtFilePrefix, AErrorMessage,
                    T(u"Log file prefix must be a plain file name part, without path separators, \"..\" or "
                      "characters that file names can't hold"_s));
    if (!edtMaxFileSize->Validate(AErrorMessage))
      return Refuse(edtMaxFileSize, AErrorMessage, AErrorMessage);
    if (!edtMaxFiles->Validate(AErrorMessage))
      return Refuse(edtMaxFiles, AErrorMessage, AErrorMessage);
    // The folder as the file writer will take it (made when missing, refused
    // when others may write in it): said here rather than only in the log.
    const QString path = Trim(edtFilePath->text());
    try {
      // The writer is built with the smallest size and file count and a fixed format, so only the
      // folder and prefix are tested. It is destroyed at once, and any exception becomes the
      // refusal shown for the path field.
      const TFileLogWriter probe(path.isEmpty() ? TLoggingOptions::GetDefaultLogPath() : path,
                                 TFileLogWriter::FileSizeMBMin, TFileLogWriter::FilesMin, prefix, lffCSV);
    } catch (const std::exception &e) {
      return Refuse(edtFilePath, AErrorMessage, Format(T(u"Log path can't be used: %s"_s), ExceptionMessage(e)));
    }
    return true;
  }

  void Apply() override
  {
    TLoggingManager &manager = *TLoggingManager::GetInstance();
    // current is kept so the edited options can be compared against it at the end.
    const TLoggingOptions current = manager.Options();
    TLoggingOptions options = current;
    options.MinLevel = IntToLogLevel(cmbMinLevel->currentIndex());
    options.FileEnabled = chkFileEnabled->isChecked();
    options.FileMinLevel = IntToLogLevel(FileMinLevel());
    // An empty path is stored as empty, so the default folder keeps following the data folder.
    options.FilePath = Trim(edtFilePath->text());
    // A format combo with no selection falls back to the first format.
    options.FileFormat = IntToLogFileFormat(std::max(0, cmbFileFormat->currentIndex()));
    // Fields of file logging that is off keep what they held when they are not usable.
    if (const QString prefix = Trim(edtFilePrefix->text()); TLoggingOptions::IsValidFilePrefix(prefix))
      options.FilePrefix = prefix;
    // value_or keeps the stored size and count when the fields hold unusable text, which only gets
    // past Validate while file logging is off.
    options.FileMaxSizeMB = edtMaxFileSize->Value().value_or(options.FileMaxSizeMB);
    options.FileMaxFiles = edtMaxFiles->Value().value_or(options.FileMaxFiles);
    // The file writer is replaced only when something changed.
    if (!(options == current))
      manager.ApplyOptions(options);
  }

private:
  // The file level as chosen (absolute, not the list's index).
  int FileMinLevel() const { return FFileLevelBase + std::max(0, cmbFileMinLevel->currentIndex()); }

  // The file list offers the levels from the general one up to Fatal; a
  // level still offered stays chosen.
  void FillFileLevels(int AFileLevel)
  {
    // Example: general Warning (index 2) and file level Error (3) give the list Warning, Error,
    // Fatal with index 1. Raising the general level to Fatal gives index -1, so the first entry,
    // Fatal, is chosen.
    FFileLevelBase = std::max(0, cmbMinLevel->currentIndex());
    // Blocks the file list's signals while it is cleared and refilled, so the intermediate indexes
    // are not reported.
    const QSignalBlocker block(cmbFileMinLevel);
    cmbFileMinLevel->clear();
    for (int level = FFileLevelBase; level <= int(llFatal); ++level)
      cmbFileMinLevel->addItem(T(LevelNames[level]));
    const int index = AFileLevel - FFileLevelBase;
    cmbFileMinLevel->setCurrentIndex(index >= 0 && index < cmbFileMinLevel->count() ? index : 0);
  }

  void UpdateEnabling()
  {
    // The unit label is not in FFileLabels, so it is switched on its own below.
    const bool on = chkFileEnabled->isChecked();
    for (QWidget *widget : std::initializer_list<QWidget *>{cmbFileMinLevel, edtFilePath, btnBrowsePath, edtFilePrefix,
                                                            cmbFileFormat, edtMaxFileSize, edtMaxFiles})
      widget->setEnabled(on);
    for (QLabel *label : FFileLabels)
      label->setEnabled(on);
    lblMaxFileSizeUnit->setEnabled(on);
  }

  void BrowsePath()
  {
    // The folder dialog opens at the field's folder, or at the default one when the field is
    // empty; cancelling returns an empty string and leaves the field as it was.
    const QString current = Trim(edtFilePath->text());
    const QString folder =
      QFileDialog::getExistingDirectory(edtFilePath->window(), u"Select Log Directory"_s,
                                        current.isEmpty() ? TLoggingOptions::GetDefaultLogPath() : current);
    if (!folder.isEmpty())
      edtFilePath->setText(QDir::toNativeSeparators(folder));
  }

  QComboBox *cmbMinLevel = nullptr;
  QCheckBox *chkFileEnabled = nullptr;
  QComboBox *cmbFileMinLevel = nullptr;
  QLineEdit *edtFilePath = nullptr;
  QPushButton *btnBrowsePath = nullptr;
  QLineEdit *edtFilePrefix = nullptr;
  QComboBox *cmbFileFormat = nullptr;
  TNumberField *edtMaxFileSize = nullptr;
  TNumberField *edtMaxFiles = nullptr;
  std::vector<QLabel *> FFileLabels;
  QLabel *lblMaxFileSizeUnit = nullptr;
  // Absolute level of the file list's first entry, equal to the general combo's index when the
  // list was last filled.
  int FFileLevelBase = 0;
};

// ---- Language: the interface language ---------------------------------------

class TLanguageSettingsPage : public ISettingsPage
{
public:
  QStringList OptionGroups() const override { return {u"Language"_s}; }
  QString Title() const override { return T(u"Language"_s); }

  QWidget *CreateWidget(QWidget *AParent) override
  {
    auto *page = Named(new QWidget(AParent), u"crdLanguage"_s);
    const TLanguageManager &manager = TLanguageManager::GetInstance();
    // An empty name here is matched to the English entry below.
    FCurrent = manager.CurrentLanguageInfo().FileName;
    cmbLanguage = Named(new QComboBox(page), u"cmbLanguage"_s);
    // The program's own English is always there, also without its file.
    std::vector<TLanguageInfo> languages;
    const QDir dir(manager.LanguagesDir());
    if (!manager.LanguagesDir().isEmpty())
      for (const QFileInfo &file : dir.entryInfoList({u"*.lng"_s}, QDir::Files | QDir::Readable, QDir::Name)) {
        TLanguageInfo info;
        if (info.ReadFromFile(file.filePath()) && TLanguageOptions::CheckName(info.FileName).isEmpty())
          languages.push_back(info);
      }
    // Case-insensitive test for a language file named English.
    const bool hasEnglish = std::any_of(languages.begin(), languages.end(), [](const TLanguageInfo &AInfo) {
      return SameText(AInfo.FileName, u"English"_s);
    });
    // Added first, with empty data, only when no English file exists, so English is listed once.
    if (!hasEnglish)
      cmbLanguage->addItem(u"English"_s, QString());
    std::stable_sort(languages.begin(), languages.end(), [](const TLanguageInfo &A, const TLanguageInfo &B) {
      return CompareText(A.DisplayName(), B.DisplayName()) < 0;
    });
    for (const TLanguageInfo &info : languages)
      cmbLanguage->addItem(info.DisplayName(), info.FileName);
    // The last entry that matches the current name wins; with no match, the first entry stays
    // chosen.
    int current = 0;
    for (int i = 0; i < cmbLanguage->count(); ++i) {
      const QString name = cmbLanguage->itemData(i).toString();
      if (SameText(name, FCurrent) || (FCurrent.isEmpty() && (name.isEmpty() || SameText(name, u"English"_s))))
        current = i;
    }
    cmbLanguage->setCurrentIndex(current);
    auto *layout = new QFormLayout(page);
    layout->addRow(NewLabel(u"lblLanguage"_s, u"Interface language"_s, page), cmbLanguage);
    return page;
  }

  // Every list entry is a valid choice, so this page never refuses.
  bool Validate(QString &) const override { return true; }

  void Apply() override
  {
    // English is the program's own language, with its file or without.
    const auto normalized = [](const QString &AName) { return SameText(AName, u"English"_s) ? QString() : AName; };
    // Both sides are normalized, so switching between the English file and the built-in English
    // does nothing.
    const QString chosen = normalized(cmbLanguage->currentData().toString());
    if (SameText(chosen, normalized(FCurrent)))
      return;
    // Loads the language, re-translates the open windows and saves the choice.
    TLanguageManager::GetInstance().SetLanguage(chosen);
  }

private:
  QComboBox *cmbLanguage = nullptr;
  QString FCurrent;
};

} // namespace

// Each factory returns a new page object, so a dialog built from them starts without state from an
// earlier one.
void RegisterPreferencesPages()
{
  TSettingsPageRegistry &registry = TSettingsPageRegistry::GetInstance();
  registry.Register(u"General"_s, [] { return std::make_unique<TGeneralSettingsPage>(); });
  registry.Register(u"ComputerList"_s, [] { return std::make_unique<TComputerListSettingsPage>(); });
  registry.Register(u"Logging"_s, [] { return std::make_unique<TLoggingSettingsPage>(); });
  registry.Register(u"Language"_s, [] { return std::make_unique<TLanguageSettingsPage>(); });
}
