#pragma once

#include <QString>

#include <cstdint>

class QMessageBox;

// Where the operating system has no session interface of its own, a message
// for the user's own session is shown as a message box that closes itself
// after the auto-close time (0 = stays until closed). The application
// installs this at start; it needs a QApplication.
void InstallLocalMessagePresenter();

// Shows the box without waiting for it (on the GUI thread). The style picks
// the icon as the platform's message boxes do.
QMessageBox *ShowSelfClosingMessage(const QString &ATitle, const QString &AText, std::uint32_t AStyle,
                                    std::uint32_t ATimeoutSeconds);
