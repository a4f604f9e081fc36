// The credentials prompt of a tool run and the images the tool editor offers.
#include "app/PigeonpostForm.h"
#include "support/QtPrinters.h"
#include "tools/CommandListCredentialsDialog.h"
#include "tools/CommandListEditor.h"
#include "tools/CommandListUi.h"

#include <QAction>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// One row of the prompt table: the stored user the dialog opens with, what is typed or chosen
// before OK, and what OK must produce.
struct TPromptCase
{
  // Passed to SCOPED_TRACE so a failing row names itself in the test output.
  const char *Name;
  // Given to the constructor; a non-empty value makes the dialog open with actFolllowingUser
  // checked, as the check after construction expects.
  QString StoredUser;
  // Set: choose "The following user" and type these; unset: leave the choice as opened.
  std::optional<QString> TypedUser;
  QString TypedPassword;
  // When set, the row types "secret" as the password and then switches back to the current user,
  // so the row shows that a typed password is not handed back.
  bool ChooseCurrentUser = false;
  // What the stubbed empty-password question answers: true continues, false stays in the dialog.
  bool AnswerContinue = false;
  // Whether result() must be Accepted after accept(); UserName() and Password() are compared only
  // for accepted rows.
  bool Accepted = false;
  QString ExpectedUser;
  QString ExpectedPassword;
  // Texts the stubbed hooks recorded, in order, each prefixed "error: " or "question: ".
  QStringList ExpectedMessages;
};

} // namespace

// OK with each choice of the prompt: what closes it, what it asks or refuses,
// and what it hands back.
TEST(CredentialsPrompt, OkWithEachChoice)
{
  // The question text shared by both empty-password rows, so they differ only in the answer given.
  const QString Empty = u"User password is empty! Continue?"_s;
  // Rows are positional, in field order. For example, "named user with password" types " admin "
  // and " p w" and expects "admin" and " p w": the user name is trimmed but the password keeps its
  // blanks.
  const TPromptCase Cases[] = {
    {"current user", QString(), std::nullopt, QString(), false, false, true, QString(), QString(), {}},
    {"current user chosen over a stored name",
     u"admin"_s,
     std::nullopt,
     QString(),
     true,
     false,
     true,
     QString(),
     QString(),
     {}},
    {"named user with password", QString(), u" admin "_s, u" p w"_s, false, false, true, u"admin"_s, u" p w"_s, {}},
    {"empty user name refused",
     QString(),
     u"  "_s,
     u"pw"_s,
     false,
     false,
     false,
     QString(),
     QString(),
     {u"error: User name can't be empty"_s}},
    {"empty password, Cancel stays",
     u"admin"_s,
     std::nullopt,
     QString(),
     false,
     false,
     false,
     QString(),
     QString(),
     {u"question: "_s + Empty}},
    {"empty password, Yes continues",
     u"admin"_s,
     std::nullopt,
     QString(),
     false,
     true,
     true,
     u"admin"_s,
     QString(),
     {u"question: "_s + Empty}},
  };
  for (const TPromptCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A fresh dialog for each row, so a refused accept() in one row leaves nothing behind for the
    // next.
    TDlgGetUserNameAndPassword Dialog(nullptr, u"pc-1"_s, Case.StoredUser);
    EXPECT_EQ(Dialog.actFolllowingUser->isChecked(), !Case.StoredUser.isEmpty());
    QStringList Messages;
    // Replacing both message-box hooks keeps the test from blocking on a modal box and lets it
    // record each text shown.
    Dialog.ShowError = [&](QWidget *, const QString &AText) { Messages << u"error: "_s + AText; };
    Dialog.ConfirmEmptyPassword = [&](QWidget *, const QString &AText) {
      Messages << u"question: "_s + AText;
      // Returning false stands for Cancel: the dialog is not accepted and nothing is handed back.
      return Case.AnswerContinue;
    };
    // The named-user choice is checked before the text is set, because the fields are enabled only
    // while that choice holds.
    if (Case.TypedUser) {
      Dialog.actFolllowingUser->setChecked(true);
      Dialog.edUserName->setText(*Case.TypedUser);
      Dialog.edPassword->setText(Case.TypedPassword);
    }
    if (Case.ChooseCurrentUser) {
      Dialog.edPassword->setText(u"secret"_s);
      Dialog.actCurrentUser->setChecked(true);
    }
    // accept() runs the checks; a refusal shows only as a result other than Accepted plus the
    // recorded message.
    Dialog.accept();
    EXPECT_EQ(Dialog.result() == QDialog::Accepted, Case.Accepted);
    EXPECT_EQ(Messages, Case.ExpectedMessages);
    if (Case.Accepted) {
      EXPECT_EQ(Dialog.UserName(), Case.ExpectedUser);
      EXPECT_EQ(Dialog.Password(), Case.ExpectedPassword);
    }
  }
}

// The fields and the show-password button work only for a named user; the
// button switches the password between masked and plain, with its image.
TEST(CredentialsPrompt, FieldsAndShowPasswordFollowTheChoice)
{
  // An empty stored user makes the dialog open on the current user, with every named-user control
  // disabled.
  TDlgGetUserNameAndPassword Dialog(nullptr, u"pc-1"_s, QString());
  EXPECT_TRUE(Dialog.actCurrentUser->isChecked());
  EXPECT_FALSE(Dialog.edUserName->isEnabled());
  EXPECT_FALSE(Dialog.edPassword->isEnabled());
  EXPECT_FALSE(Dialog.actShowPassword->isEnabled());

  Dialog.actFolllowingUser->setChecked(true);
  EXPECT_TRUE(Dialog.edUserName->isEnabled());
  EXPECT_TRUE(Dialog.edPassword->isEnabled());
  ASSERT_TRUE(Dialog.actShowPassword->isEnabled());
  EXPECT_EQ(Dialog.edPassword->echoMode(), QLineEdit::Password);
  // The masked-state icon is kept as an image at 16 pixels, so the next check can tell the picture
  // changed.
  const QImage Masked = Dialog.actShowPassword->icon().pixmap(16).toImage();
  Dialog.actShowPassword->trigger();
  EXPECT_EQ(Dialog.edPassword->echoMode(), QLineEdit::Normal);
  EXPECT_NE(Dialog.actShowPassword->icon().pixmap(16).toImage(), Masked);
  // A second trigger goes back to masked, so the button toggles and does not only reveal.
  Dialog.actShowPassword->trigger();
  EXPECT_EQ(Dialog.edPassword->echoMode(), QLineEdit::Password);
}

// The window's tool images are one set: each its own picture, all offered at
// the same sizes, and in the editor's grid no cell overlaps another.
TEST(ToolImages, OneSetOfDistinctImagesInANonOverlappingGrid)
{
  // The main form builds the tools manager, so this image list is the one the window itself uses.
  TPigeonpostForm Form;
  const TCategorizedImageList &Images = Form.Tools()->ImageList();
  ASSERT_FALSE(Images.isEmpty());
  // The first entry's sizes are the reference every other entry must match.
  const QList<QSize> Sizes = Images.begin().value().availableSizes();
  EXPECT_FALSE(Sizes.isEmpty());
  QHash<QString, QImage> Pictures;
  // Each picture is compared with every earlier one: n images make n(n-1)/2 comparisons, for
  // example 4 images make 6.
  for (auto It = Images.begin(); It != Images.end(); ++It) {
    SCOPED_TRACE(It.key().toStdString());
    EXPECT_EQ(It.value().availableSizes(), Sizes);
    // Pictures are compared at 24 pixels; two entries that render alike at that size count as the
    // same picture.
    const QImage Picture = It.value().pixmap(24).toImage();
    for (auto Other = Pictures.begin(); Other != Pictures.end(); ++Other)
      EXPECT_NE(Picture, Other.value()) << "same picture as " << Other.key().toStdString();
    Pictures.insert(It.key(), Picture);
  }

  TToolEditorDialog Editor(nullptr, {}, &Images);
  // A fixed size and show() make the list lay out its items, so visualItemRect returns real
  // geometry.
  Editor.resize(520, 480);
  Editor.show();
  QListWidget *Grid = Editor.lvIcons;
  // The grid holds one item more than the image list.
  ASSERT_EQ(Grid->count(), Images.size() + 1);
  const QRect First = Grid->visualItemRect(Grid->item(0));
  // Every cell must have the first cell's size and must not intersect any cell before it.
  for (int i = 0; i < Grid->count(); ++i) {
    const QRect Cell = Grid->visualItemRect(Grid->item(i));
    EXPECT_EQ(Cell.size(), First.size()) << i;
    for (int j = 0; j < i; ++j)
      EXPECT_FALSE(Cell.intersects(Grid->visualItemRect(Grid->item(j)))) << i << " overlaps " << j;
  }
}
