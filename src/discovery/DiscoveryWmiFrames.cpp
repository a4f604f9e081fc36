/*
 * Builds the settings pages of the four management sources on a base class that stacks rows in a
 * form layout. Each constructor adds a description, edits and check boxes through the base
 * helpers, which connect every input's change signal to Changed. ApplyToSource copies the inputs
 * into the matching source class after a dynamic_cast, with names and the site code trimmed. Only
 * the SCCM and WSUS pages override Validate here. The WSUS page builds its connection string row
 * by hand so a help button sits beside the edit; the button's text depends on the platform's kind
 * of SQL connection string.
 */
#include "discovery/DiscoveryWmiFrames.h"

#include "common/CommonText.h"
#include "discovery/DiscoveryHyperV.h"
#include "discovery/DiscoveryRds.h"
#include "discovery/DiscoverySccm.h"
#include "discovery/DiscoveryWsus.h"
#include "languages/LanguagesTranslation.h"
#include "platform/SqlQuery.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Returns the page's form layout, creating it with zero margins on the first call. The helpers can
// therefore be called in any order, and rows stack in call order.
QFormLayout *Form(QWidget *APage)
{
  if (auto *form = qobject_cast<QFormLayout *>(APage->layout()))
    return form;
  auto *form = new QFormLayout(APage);
  form->setContentsMargins(0, 0, 0, 0);
  return form;
}

} // namespace

QLabel *TManagementSourceFrame::AddDescription(const QString &AText)
{
  auto *label = new QLabel(AText, this);
  label->setObjectName(u"lblDescription"_s);
  // Word wrap keeps a long description from widening the page.
  label->setWordWrap(true);
  Form(this)->addRow(label);
  return label;
}

QLineEdit *TManagementSourceFrame::AddEdit(const QString &AName, const QString &ACaption, const QString &AHint)
{
  auto *edit = new QLineEdit(this);
  edit->setObjectName(AName);
  edit->setPlaceholderText(AHint);
  // Every edit made here emits Changed on each keystroke, so the host rechecks Validate as the
  // user types.
  connect(edit, &QLineEdit::textChanged, this, &TManagementSourceFrame::Changed);
  Form(this)->addRow(ACaption, edit);
  return edit;
}

QCheckBox *TManagementSourceFrame::AddCheckBox(const QString &AName, const QString &ACaption, bool AChecked)
{
  auto *box = new QCheckBox(ACaption, this);
  box->setObjectName(AName);
  box->setChecked(AChecked);
  // Toggling a check box also emits Changed, like the edits.
  connect(box, &QCheckBox::toggled, this, &TManagementSourceFrame::Changed);
  Form(this)->addRow(box);
  return box;
}

THyperVSourceFrame::THyperVSourceFrame(QWidget *AParent) : TManagementSourceFrame(AParent)
{
  setObjectName(u"HyperVSourceFrame"_s);
  AddDescription(T(u"Enumerate VMs from Hyper-V server via WMI. Requires admin rights."_s));
  // "localhost" is only placeholder text, so an untouched edit passes an empty server string, not
  // "localhost".
  FServer = AddEdit(u"edtServer"_s, T(u"Server"_s), u"localhost"_s);
  // Powered-off VMs are included by default.
  FIncludeOff = AddCheckBox(u"chkIncludeOff"_s, T(u"Include powered-off VMs"_s), true);
}

void THyperVSourceFrame::ApplyToSource(TComputerSourceBase &ASource)
{
  // dynamic_cast yields null for another source class, so a mismatched source is left unchanged
  // rather than causing an error.
  if (auto *source = dynamic_cast<TComputerSourceHyperV *>(&ASource)) {
    // Trimming keeps surrounding spaces out of the server name.
    source->SetServer(Trim(FServer->text()));
    source->SetIncludeOff(FIncludeOff->isChecked());
  }
}

TRDSSourceFrame::TRDSSourceFrame(QWidget *AParent) : TManagementSourceFrame(AParent)
{
  setObjectName(u"RDSSourceFrame"_s);
  AddDescription(T(u"Query RDS Connection Broker for session hosts. Requires RDS deployment."_s));
  FBroker = AddEdit(u"edtBroker"_s, T(u"Broker"_s), u"localhost"_s);
  FIncludeOffline = AddCheckBox(u"chkIncludeOffline"_s, T(u"Include offline session hosts"_s), true);
}

void TRDSSourceFrame::ApplyToSource(TComputerSourceBase &ASource)
{
  if (auto *source = dynamic_cast<TComputerSourceRDS *>(&ASource)) {
    // The broker name goes through the source's SetServer setter.
    source->SetServer(Trim(FBroker->text()));
    source->SetIncludeOffline(FIncludeOffline->isChecked());
  }
}

TSCCMSourceFrame::TSCCMSourceFrame(QWidget *AParent) : TManagementSourceFrame(AParent)
{
  setObjectName(u"SCCMSourceFrame"_s);
  AddDescription(T(u"Query SCCM/MECM database via WMI. Requires access to site server."_s));
  FServer = AddEdit(u"edtServer"_s, T(u"Server"_s), u"localhost"_s);
  // "PS1" is only the placeholder; the edit's text stays empty until the user types.
  FSiteCode = AddEdit(u"edtSiteCode"_s, T(u"Site code"_s), u"PS1"_s);
  // The length limit stops typing past three characters; the content is still checked by Validate
  // through IsValidSiteCode.
  FSiteCode->setMaxLength(3);
  // Unlike the other pages' check boxes, this one starts unchecked, so inactive clients are left
  // out by default.
  FIncludeInactive = AddCheckBox(u"chkIncludeInactive"_s, T(u"Include inactive clients"_s), false);
}

void TSCCMSourceFrame::ApplyToSource(TComputerSourceBase &ASource)
{
  if (auto *source = dynamic_cast<TComputerSourceSCCM *>(&ASource)) {
    source->SetServer(Trim(FServer->text()));
    source->SetSiteCode(Trim(FSiteCode->text()));
    source->SetIncludeInactive(FIncludeInactive->isChecked());
  }
}

// The text is trimmed before the check, so " AB" is tested as "AB". The edit's three-character
// limit counts the spaces, though.
bool TSCCMSourceFrame::Validate() const { return TComputerSourceSCCM::IsValidSiteCode(Trim(FSiteCode->text())); }

TWSUSSourceFrame::TWSUSSourceFrame(QWidget *AParent) : TManagementSourceFrame(AParent)
{
  setObjectName(u"WSUSSourceFrame"_s);
  AddDescription(T(u"Query WSUS database (SUSDB) via SQL. Requires database read access."_s));

  // The connection string's edit with its help button beside it.
  auto *row = new QWidget(this);
  // A row widget holds the edit and the help button side by side and is added as one form row,
  // which AddEdit cannot build.
  auto *rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  FConnectionString = new QLineEdit(row);
  FConnectionString->setObjectName(u"edtConnectionString"_s);
  // Connected by hand because AddEdit is not used for this edit; without it, typing a connection
  // string would not trigger a Validate recheck.
  connect(FConnectionString, &QLineEdit::textChanged, this, &TManagementSourceFrame::Changed);
  auto *help = new QToolButton(row);
  help->setObjectName(u"btnConnectionStringHelp"_s);
  help->setIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion));
  help->setToolTip(T(u"Connection string help"_s));
  // HelpText is called at each click, so the box follows the current language and connection
  // string kind.
  connect(help, &QToolButton::clicked, this,
          [this] { QMessageBox::information(this, T(u"Connection string"_s), HelpText()); });
  // Stretch factor 1 gives the edit all spare width while the button keeps its size.
  rowLayout->addWidget(FConnectionString, 1);
  rowLayout->addWidget(help);
  Form(this)->addRow(T(u"Connection string"_s), row);

  // The text is preset to 30, so the "0 to show all" hint appears only once the user clears the
  // edit.
  FLastContactDays = AddEdit(u"edtLastContactDays"_s, T(u"Last contact (days)"_s), T(u"0 to show all"_s));
  FLastContactDays->setText(u"30"_s);
}

void TWSUSSourceFrame::ApplyToSource(TComputerSourceBase &ASource)
{
  if (auto *source = dynamic_cast<TComputerSourceWSUS *>(&ASource)) {
    // The connection string is passed untrimmed; Validate and StartDiscovery trim it only to test
    // for emptiness.
    source->SetSQLConnectionString(FConnectionString->text());
    bool ok = false;
    // Empty, non-numeric, zero or negative input becomes 0, meaning no date limit: "abc" gives 0,
    // "-5" gives 0, " 45 " gives 45.
    const int days = Trim(FLastContactDays->text()).toInt(&ok, 10);
    source->SetLastContactDays(ok && days > 0 ? days : 0);
  }
}

// A whitespace-only connection string counts as empty and blocks the start.
bool TWSUSSourceFrame::Validate() const { return !Trim(FConnectionString->text()).isEmpty(); }

QString TWSUSSourceFrame::HelpText()
{
  const QString bullet = u" • "_s;
  QStringList lines;
  // The platform SQL layer reports which keyword set applies: the OLE DB branch, or otherwise the
  // ODBC keywords for unixODBC with FreeTDS.
  if (platform::SqlConnectionStringKind() == platform::TSqlConnectionStringKind::OleDb) {
    lines << T(u"CONNECTION STRING PARAMETERS"_s)
          << bullet + T(u"Provider - OLE DB provider (SQLOLEDB, SQLNCLI11, MSOLEDBSQL)"_s)
          << bullet + T(u"Server - SQL Server instance name"_s)
          << bullet + T(u"Database - Database name (usually SUSDB)"_s)
          << bullet + T(u"Trusted_Connection=Yes - Use Windows authentication"_s)
          << bullet + T(u"User ID / Password - SQL Server authentication"_s) << QString() << T(u"EXAMPLES"_s)
          << bullet + T(u"Windows Internal Database (WID)"_s) + u":"_s
          << u"   Provider=SQLOLEDB;Server=np:\\\\.\\pipe\\MICROSOFT##WID\\tsql\\query;Database=SUSDB;"
             u"Trusted_Connection=Yes"_s
          << bullet + T(u"Local SQL Server Express"_s) + u":"_s
          << u"   Provider=SQLOLEDB;Server=.\\SQLEXPRESS;Database=SUSDB;Trusted_Connection=Yes"_s
          << bullet + T(u"Remote SQL Server with Windows auth"_s) + u":"_s
          << u"   Provider=SQLOLEDB;Server=wsus-db.example.com;Database=SUSDB;Trusted_Connection=Yes"_s
          << bullet + T(u"Remote SQL Server with SQL auth"_s) + u":"_s
          << u"   Provider=SQLOLEDB;Server=wsus-db.example.com;Database=SUSDB;User ID=wsusreader;Password=..."_s;
  } else {
    // unixODBC with the FreeTDS driver: ODBC keywords, not OLE DB ones.
    lines << T(u"On this system the connection string is an ODBC connection string (unixODBC with the FreeTDS "
               u"driver)."_s)
          << QString() << T(u"CONNECTION STRING PARAMETERS"_s) << bullet + T(u"Driver - ODBC driver (FreeTDS)"_s)
          << bullet + T(u"Server, Port - SQL Server host and port (usually 1433)"_s)
          << bullet + T(u"Database - Database name (usually SUSDB)"_s)
          << bullet + T(u"UID / PWD - SQL Server authentication"_s)
          << bullet + T(u"TDS_Version - protocol version (7.4 for current SQL Server)"_s)
          << bullet + T(u"ClientCharset=UTF-8 - names with letters beyond ASCII arrive intact"_s) << QString()
          << T(u"EXAMPLES"_s) << bullet + T(u"Remote SQL Server with SQL auth"_s) + u":"_s
          << u"   Driver=FreeTDS;Server=wsus-db.example.com;Port=1433;Database=SUSDB;UID=wsusreader;PWD=...;"
             u"TDS_Version=7.4;ClientCharset=UTF-8"_s
          << bullet + T(u"Remote SQL Server with Windows auth"_s) + u":"_s
          << u"   Driver=FreeTDS;Server=wsus-db.example.com;Port=1433;Database=SUSDB;UID=DOMAIN\\user;PWD=...;"
             u"TDS_Version=7.4;ClientCharset=UTF-8"_s
          << bullet + T(u"A data source from odbc.ini"_s) + u":"_s << u"   DSN=SUSDB;UID=wsusreader;PWD=..."_s;
  }
  // The empty QString entries become blank lines between sections.
  return lines.join(u'\n');
}
