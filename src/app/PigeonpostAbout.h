#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;

// "32-bit", "64-bit", "ARM" or "ARM64" for a processor architecture as Qt
// names it ("x86_64", "i386", "arm64", ...); any other name as it is.
QString ProcessorArchitectureText(const QString &AArchitecture);
// The operating system with its build number, e.g. "Windows 10 Version 22H2 (build 10.0.19045)".
QString OperatingSystemText();
// The day the program was built, as yyyy-mm-dd, from the compiler's date ("Dec 14 2026").
QString BuildDateText(const char *ACompilerDate);
QString BuildDateText();

// The about box: the program's name, version, build date, the system it runs
// on and its licence. Shown modally over the main window.
class TAboutDialog : public QDialog
{
  Q_OBJECT

public:
  explicit TAboutDialog(QWidget *AParent);

  QLabel *lblProduct = nullptr;
  QLabel *lblVersion = nullptr;
  QLabel *lblBuilt = nullptr;
  QPlainTextEdit *mSystemInfo = nullptr;
  QLabel *lblLicence = nullptr;
};
