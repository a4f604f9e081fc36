/*
 * Exercises three pieces of the send-message UI under a running Qt application: the helper that
 * fills and reads the message-type combo box, the local presenter that turns a session message
 * into a message box that closes itself, and the account dialog's password handling. The presenter
 * test installs the presenter, sends through the native session API, then removes the presenter
 * and finds the box among the top-level widgets. The dialog test installs a fake secret protection
 * before it builds the stored account and removes it at the end.
 */
#include "common/CommonSecrets.h"
#include "delivery/SendMessageAccountDialog.h"
#include "delivery/SendMessageLocalPresenter.h"
#include "delivery/SendMessageSession.h"
#include "delivery/SendMessageUIUtils.h"
#include "platform/SessionApi.h"

#include "fakes/FakeSecretProtection.h"
#include "support/QtPrinters.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QComboBox>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(MessageTypeUIHelper, FillsReadsAndSelects)
{
  QComboBox combo;
  // A combo with no items has no current index, and GetSelected maps that to msgtNone instead of
  // failing.
  EXPECT_EQ(TMessageTypeUIHelper::GetSelected(&combo), msgtNone); // empty
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::yellow);
  // Fill always adds four entries whatever the icon map holds; only the entry whose key matches,
  // at index 2, gets the icon, so index 1 stays without one.
  TMessageTypeUIHelper::Fill(&combo, {{u"warning"_s, QIcon(pixmap)}});
  ASSERT_EQ(combo.count(), 4);
  EXPECT_EQ(combo.currentIndex(), 0);
  EXPECT_EQ(combo.itemText(3), u"Error"_s);
  EXPECT_FALSE(combo.itemIcon(2).isNull());
  EXPECT_TRUE(combo.itemIcon(1).isNull());
  TMessageTypeUIHelper::Select(&combo, msgtWarning);
  EXPECT_EQ(TMessageTypeUIHelper::GetSelected(&combo), msgtWarning);
  // Index -1 means nothing is selected, which maps back to msgtNone just as the empty combo did.
  combo.setCurrentIndex(-1);
  EXPECT_EQ(TMessageTypeUIHelper::GetSelected(&combo), msgtNone);
}

TEST(LocalMessagePresenter, ShowsAMessageBoxThatClosesItself)
{
  InstallLocalMessagePresenter();
  const std::unique_ptr<platform::ISessionApi> api = platform::CreateNativeSessionApi();
  // The style value passed here is what makes the box below show QMessageBox::Warning, and the
  // last argument is the auto-close time that the final wait relies on.
  ASSERT_TRUE(SendMessageToCurrentSession(*api, u"Preview"_s, u"Hello"_s, 0x30, 1));
  // Removing the presenter does not close a box that is already shown, so the box is looked up by
  // its title afterwards.
  platform::SetLocalMessagePresenter(nullptr);
  // QPointer becomes null when the box is deleted, which is the condition the final wait polls.
  QPointer<QMessageBox> box;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *b = qobject_cast<QMessageBox *>(w); b && b->windowTitle() == u"Preview"_s)
      box = b;
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->text(), u"Hello"_s);
  EXPECT_EQ(box->icon(), QMessageBox::Warning);
  // When PP_SCREENSHOT holds a file path, an image of the box is saved there.
  if (const char *shot = std::getenv("PP_SCREENSHOT"))
    box->grab().save(QString::fromLocal8Bit(shot));
  // The auto-close time is 1 s; allow for a slow sanitizer build.
  EXPECT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }, 10000));
}

TEST(SendAccountDialog, NeverShowsTheStoredPasswordAndKeepsItUnlessReplaced)
{
  auto protection = std::make_shared<TFakeSecretProtection>();
  SetSecretProtection(protection);
  const TSendAccount stored = EditSendAccount({}, u"admin"_s, u"LAB"_s, u"S3cret"_s, false);

  TdlgSendAccount dialog(stored);
  auto *password = dialog.findChild<QLineEdit *>(u"edPassword"_s);
  auto *forget = dialog.findChild<QCheckBox *>(u"cbForgetPassword"_s);
  ASSERT_TRUE(password && forget);
  // The stored account has a password, yet the dialog opens with the field empty and masked.
  EXPECT_TRUE(password->text().isEmpty());
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  dialog.show();
  if (const char *shot = std::getenv("PP_SCREENSHOT"))
    dialog.grab().save(QString::fromLocal8Bit(shot));
  // Accepting with the field untouched keeps the stored password instead of clearing it.
  dialog.accept();
  EXPECT_EQ(dialog.Account().Password(), u"S3cret"_s);

  TdlgSendAccount replace(stored);
  // Typed text replaces the stored password.
  QTest::keyClicks(replace.findChild<QLineEdit *>(u"edPassword"_s), u"n3w"_s);
  replace.accept();
  EXPECT_EQ(replace.Account().Password(), u"n3w"_s);

  TdlgSendAccount forgetIt(stored);
  // Checking the forget box drops the password but keeps the user name.
  forgetIt.findChild<QCheckBox *>(u"cbForgetPassword"_s)->setChecked(true);
  forgetIt.accept();
  EXPECT_FALSE(forgetIt.Account().HasPassword());
  EXPECT_EQ(forgetIt.Account().User, u"admin"_s);
  SetSecretProtection(nullptr);
}
