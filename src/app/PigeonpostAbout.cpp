/*
 * Builds the about box and the texts it shows. Qt's architecture names are mapped to plain labels,
 * and the compiler's build date is turned into an ISO date. The constructor lays out a header
 * (icon, name, version, build date, company), a read-only system-information box, the licence with
 * its link, and a Close button that rejects the dialog.
 */
#include "app/PigeonpostAbout.h"

#include "common/CommonFormat.h"
#include "common/CommonProgramInfo.h"
#include "languages/LanguagesTranslation.h"

#include <QDate>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

QString ProcessorArchitectureText(const QString &AArchitecture)
{
  // Compared in lower case, so "AMD64" and "amd64" map alike; an unmatched name comes back in its
  // original case.
  const QString arch = AArchitecture.toLower();
  if (arch == u"x86_64"_s || arch == u"amd64"_s || arch == u"ia64"_s)
    return u"64-bit"_s;
  if (arch == u"i386"_s || arch == u"i486"_s || arch == u"i586"_s || arch == u"i686"_s || arch == u"x86"_s)
    return u"32-bit"_s;
  if (arch == u"arm64"_s || arch == u"aarch64"_s)
    return u"ARM64"_s;
  // Tested after the 64-bit ARM names, since "arm64" also starts with "arm".
  if (arch.startsWith(u"arm"_s))
    return u"ARM"_s;
  return AArchitecture;
}

QString OperatingSystemText()
{
  return Format(T(u"%s (build %s)"_s), QSysInfo::prettyProductName(), QSysInfo::kernelVersion());
}

QString BuildDateText(const char *ACompilerDate)
{
  // "Dec 14 2026" or "Dec  4 2026"; anything else is shown as it is.
  const QString text = QString::fromLatin1(ACompilerDate).simplified();
  static const QStringList Months{u"Jan"_s, u"Feb"_s, u"Mar"_s, u"Apr"_s, u"May"_s, u"Jun"_s,
                                  u"Jul"_s, u"Aug"_s, u"Sep"_s, u"Oct"_s, u"Nov"_s, u"Dec"_s};
  const QStringList parts = text.split(u' ');
  if (parts.size() == 3) {
    // "Dec 14 2026" gives month index 11 + 1 = 12 and so "2026-12-14"; an unknown month gives
    // index -1, month 0, an invalid date, and the text is returned unchanged.
    const QDate date(parts[2].toInt(), int(Months.indexOf(parts[0])) + 1, parts[1].toInt());
    if (date.isValid())
      return date.toString(u"yyyy-MM-dd"_s);
  }
  return text;
}

// Reproducible builds set SOURCE_DATE_EPOCH, which the compiler's date follows.
QString BuildDateText() { return BuildDateText(__DATE__); }

TAboutDialog::TAboutDialog(QWidget *AParent) : QDialog(AParent)
{
  setObjectName(u"AboutDialog"_s);
  setWindowTitle(Format(T(u"About %s"_s), ProductName()));
  auto *layout = new QVBoxLayout(this);
  auto *header = new QHBoxLayout;
  auto *icon = new QLabel(this);
  icon->setPixmap(QIcon(u":/app/pigeonpost-64.png"_s).pixmap(64, 64));
  header->addWidget(icon, 0, Qt::AlignTop);
  auto *names = new QVBoxLayout;
  lblProduct = new QLabel(ProductName(), this);
  lblProduct->setObjectName(u"lblProduct"_s);
  QFont big = lblProduct->font();
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  lblProduct->setFont(big);
  QString version = FileVersionText();
  // The release flag is added after a space only when there is one.
  if (!ReleaseFlag().isEmpty())
    version += u' ' + ReleaseFlag();
  lblVersion = new QLabel(Format(T(u"Version %s"_s), version), this);
  lblVersion->setObjectName(u"lblVersion"_s);
  lblBuilt = new QLabel(Format(T(u"Built on %s"_s), BuildDateText()), this);
  lblBuilt->setObjectName(u"lblBuilt"_s);
  auto *company = new QLabel(u"\u00a9 "_s + CompanyName(), this);
  names->addWidget(lblProduct);
  names->addWidget(lblVersion);
  names->addWidget(lblBuilt);
  names->addWidget(company);
  header->addLayout(names, 1);
  layout->addLayout(header);

  auto *systemCaption = new QLabel(T(u"System information:"_s), this);
  layout->addWidget(systemCaption);
  mSystemInfo = new QPlainTextEdit(this);
  mSystemInfo->setObjectName(u"mSystemInfo"_s);
  mSystemInfo->setReadOnly(true);
  // "Program" shows the architecture the binary was built for, beside the one it runs on, so a
  // 32-bit program on a 64-bit system shows both.
  mSystemInfo->setPlainText(
    Format(T(u"Operating system: %s"_s), OperatingSystemText()) + u'\n' +
    Format(T(u"Processor architecture: %s"_s), ProcessorArchitectureText(QSysInfo::currentCpuArchitecture())) + u'\n' +
    Format(T(u"Program: %s"_s), ProcessorArchitectureText(QSysInfo::buildCpuArchitecture())) + u'\n' +
    Format(T(u"Qt version: %s"_s), QString::fromLatin1(qVersion())));
  // Keeps the box to six lines of the dialog's font.
  mSystemInfo->setMaximumHeight(fontMetrics().lineSpacing() * 6);
  layout->addWidget(mSystemInfo);

  lblLicence = new QLabel(this);
  lblLicence->setObjectName(u"lblLicence"_s);
  lblLicence->setWordWrap(true);
  lblLicence->setOpenExternalLinks(true);
  // The translated text is joined with a fixed link line; rich text renders the break and the
  // anchor, and external links open in the browser.
  lblLicence->setText(
    T(u"This program is free software: you can redistribute it and/or modify it under the terms of the GNU General "
      u"Public License as published by the Free Software Foundation, either version 3 of the License, or (at your "
      u"option) any later version (GPL-3.0-or-later). It comes with ABSOLUTELY NO WARRANTY."_s) +
    u"<br><a href=\"https://www.gnu.org/licenses/gpl-3.0.html\">https://www.gnu.org/licenses/gpl-3.0.html</a>"_s);
  lblLicence->setTextFormat(Qt::RichText);
  layout->addWidget(lblLicence);

  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->button(QDialogButtonBox::Close)->setText(T(u"Close"_s));
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // The width is fixed at 520; the height is the layout's own hint.
  resize(520, sizeHint().height());
}
