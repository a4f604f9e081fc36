#pragma once

#include <QApplication>

// The GUI application object: an exception that escapes an event handler is
// logged at FATAL and shown in an error box instead of ending the program.
class TPigeonpostApplication : public QApplication
{
public:
  TPigeonpostApplication(int &AArgc, char **AArgv);
  bool notify(QObject *AReceiver, QEvent *AEvent) override;
};
