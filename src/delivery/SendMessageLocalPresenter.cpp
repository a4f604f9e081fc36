/*
 * Shows messages for the local session as non-modal Qt boxes that can close themselves after an
 * auto-close time. It registers this as the platform's local message presenter, moving each
 * request to the application's thread when it arrives on another.
 */
#include "delivery/SendMessageLocalPresenter.h"

#include "platform/SessionApi.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <limits>

namespace {

QMessageBox::Icon IconOfStyle(std::uint32_t AStyle)
{
  // Only the bits under 0xF0 choose the icon; a value outside the four listed cases shows no icon.
  switch (AStyle & 0xF0) {
  case 0x10:
    return QMessageBox::Critical;
  case 0x20:
    return QMessageBox::Question;
  case 0x30:
    return QMessageBox::Warning;
  case 0x40:
    return QMessageBox::Information;
  default:
    return QMessageBox::NoIcon;
  }
}

} // namespace

QMessageBox *ShowSelfClosingMessage(const QString &ATitle, const QString &AText, std::uint32_t AStyle,
                                    std::uint32_t ATimeoutSeconds)
{
  auto *box = new QMessageBox(IconOfStyle(AStyle), ATitle, AText, QMessageBox::Ok);
  // The box deletes itself on close, whether the user or the timer closes it; since the timer's
  // context is the box, it is dropped if the box is already gone.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  // Plain text, so any markup in the message shows exactly as written.
  box->setTextFormat(Qt::PlainText);
  if (ATimeoutSeconds > 0) {
    // Timers take int milliseconds; longer auto-close times are capped (~24 days).
    const std::uint64_t ms = std::uint64_t(ATimeoutSeconds) * 1000;
    const int interval =
      ms > std::uint64_t(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(ms);
    QTimer::singleShot(interval, box, &QMessageBox::close);
  }
  box->show();
  return box;
}

void InstallLocalMessagePresenter()
{
  platform::SetLocalMessagePresenter(
    [](const std::u16string &ATitle, const std::u16string &AText, std::uint32_t AStyle, std::uint32_t ATimeoutSeconds) {
      auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
      // Without a QApplication, no box can be shown, and the presenter reports that it did not
      // present the message.
      if (!app)
        return false;
      // The strings are converted before any thread hop, so the queued closure holds its own
      // QStrings.
      const QString title = QString::fromStdU16String(ATitle);
      const QString text = QString::fromStdU16String(AText);
      // Like the platform's own non-waiting send, this hands the box over and returns.
      if (QThread::currentThread() == app->thread())
        ShowSelfClosingMessage(title, text, AStyle, ATimeoutSeconds);
      else
        QMetaObject::invokeMethod(
          app, [title, text, AStyle, ATimeoutSeconds] { ShowSelfClosingMessage(title, text, AStyle, ATimeoutSeconds); },
          Qt::QueuedConnection);
      // On the queued path, true means the box was handed over, not that it is already showing.
      return true;
    });
}
