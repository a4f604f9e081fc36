// The window's panes at small and usual sizes, in English and German: the
// computer list keeps a usable width and every bar control stays reachable.
#include "app/PigeonpostForm.h"

#include "app/PigeonpostFormOptions.h"
#include "appearance/AppearanceOptions.h"
#include "computerlist/ComputerListController.h"
#include "computerlist/ComputerListTreeView.h"
#include "history/MessageHistoryFrame.h"
#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"
#include "logging/LoggingViewerFrame.h"
#include "logging/LoggingViewerModel.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString German = QStringLiteral(PP_SOURCE_DIR "/data/languages/German.lng");
const QString LongestName = u"WORKSTATION-042"_s;

class PigeonpostFormLayoutTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    TLayoutOptionsManager::GetInstance().ApplyOptions(TLayoutOptions());
    TGeneralOptions general;
    general.CheckState = cstNone;
    general.DontShowAskWizardIfEmpty = true;
    TGeneralOptionsManager::GetInstance().ApplyOptions(general);
  }
  void TearDown() override { TLangChanger::Instance().SetLangFile(QString()); }
};

// Width the list needs to show a name: text, check box, icon and margins.
int NameWidth(const TComputerListTreeView &AList, const QString &AName)
{
  return AList.fontMetrics().horizontalAdvance(AName) + AList.style()->pixelMetric(QStyle::PM_IndicatorWidth) +
         AList.iconSize().width();
}

// Each visible control of AFrame's bar: inside the window, not cut.
void ExpectBarReachable(QWidget *AFrame, const QList<QWidget *> &AControls, const QString &AWhere)
{
  const QRect window = AFrame->window()->rect();
  for (QWidget *control : AControls) {
    if (!control->isVisibleTo(AFrame->window()))
      continue;
    const QRect at(control->mapTo(AFrame->window(), QPoint()), control->size());
    EXPECT_TRUE(window.contains(at)) << AWhere.toStdString() << " " << control->objectName().toStdString();
    EXPECT_GE(control->width(), control->minimumSizeHint().width())
      << AWhere.toStdString() << " " << control->objectName().toStdString();
  }
}

} // namespace

// At 800x600 and at the first size, in English and German, with a filter on
// in the log and in the history: the list keeps room for its names, every
// bar control is reachable and the splitter still drags the list wider.
TEST_F(PigeonpostFormLayoutTest, ListKeepsItsWidthWithFiltersOn)
{
  for (const QString &language : {QString(), German})
    for (const QSize size : {QSize(800, 600), QSize(960, 660)}) {
      const QString where =
        u"%1 %2x%3"_s.arg(language.isEmpty() ? u"English"_s : u"German"_s).arg(size.width()).arg(size.height());
      TLangChanger::Instance().SetLangFile(language);
      TPigeonpostForm form;
      form.ComputerListController().AddComputerObject(LongestName, QString(), nullptr);
      form.resize(size);
      form.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
      form.LogView->SetFilter(1 << llError, QString(), u"x"_s);
      form.MessageHistoryFrame()->btnTypeInfo->click();
      for (int tab : {0, 1}) {
        form.pcInfo->setCurrentIndex(tab);
        QApplication::processEvents();
        const QString at = where + (tab ? u" history"_s : u" log"_s);
        EXPECT_GE(form.vstComputerList->viewport()->width(), NameWidth(*form.vstComputerList, LongestName))
          << at.toStdString();
        EXPECT_LE(form.width(), size.width()) << at.toStdString();
        QWidget *frame = tab ? static_cast<QWidget *>(form.MessageHistoryFrame()) : form.LogView;
        QList<QWidget *> controls;
        for (QWidget *child : frame->findChildren<QWidget *>())
          if (!qobject_cast<QLineEdit *>(child->parentWidget()) &&
              (qobject_cast<QToolButton *>(child) || qobject_cast<QLabel *>(child) ||
               child->objectName() == u"edFilterText"_s || child->objectName() == u"cmbCategory"_s))
            controls << child;
        ExpectBarReachable(frame, controls, at);
      }
      // The tool bar: each command shown whole, or under the bar's extension button.
      auto *toolBar = form.findChild<QToolBar *>(u"ToolBar1"_s);
      auto *extension = toolBar->findChild<QToolButton *>(u"qt_toolbar_ext_button"_s);
      const bool overflow = extension && extension->isVisible();
      for (QAction *action : toolBar->actions()) {
        QWidget *button = toolBar->widgetForAction(action);
        if (action->isSeparator() || !button)
          continue;
        EXPECT_TRUE(button->isVisible() ? toolBar->rect().contains(button->geometry()) : overflow)
          << where.toStdString() << " " << action->objectName().toStdString();
      }
      // The splitter still takes the list wider.
      const int wider = form.pnlLeft->width() + 60;
      form.SplitterV->setSizes({wider, form.SplitterV->width() - wider});
      QApplication::processEvents();
      EXPECT_EQ(form.pnlLeft->width(), wider) << where.toStdString();
    }
}

// Stored widths are taken only where they fit: one too small for the names or
// leaving no room for the message falls back to the list's own minimum or the
// default width.
TEST_F(PigeonpostFormLayoutTest, StoredListWidthRestoredOnlyWhenItFits)
{
  const struct
  {
    int Stored;
    bool Kept;
  } cases[] = {{260, true}, {5, false}, {4000, false}};
  for (const auto &c : cases) {
    TLayoutOptions layout;
    layout.ComputerListWidth = c.Stored;
    TLayoutOptionsManager::GetInstance().ApplyOptions(layout);
    TPigeonpostForm form;
    form.ComputerListController().AddComputerObject(LongestName, QString(), nullptr);
    form.resize(800, 600);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QApplication::processEvents();
    const int width = form.pnlLeft->width();
    if (c.Kept)
      EXPECT_EQ(width, c.Stored);
    else {
      EXPECT_GE(form.vstComputerList->viewport()->width(), NameWidth(*form.vstComputerList, LongestName)) << c.Stored;
      EXPECT_LE(width, form.width() / 2) << c.Stored;
    }
  }
}

// The message type drop-down shows each type whole, in both languages.
TEST_F(PigeonpostFormLayoutTest, MessageTypeShowsItsTextsWhole)
{
  for (const QString &language : {QString(), German}) {
    TLangChanger::Instance().SetLangFile(language);
    TPigeonpostForm form;
    form.resize(800, 600);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QComboBox *box = form.cmbMessageType;
    for (int i = 0; i < box->count(); ++i) {
      box->setCurrentIndex(i);
      QApplication::processEvents();
      QStyleOptionComboBox option;
      option.initFrom(box);
      option.editable = false;
      option.currentIcon = box->itemIcon(i);
      option.iconSize = box->iconSize();
      const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
      const int needed = box->fontMetrics().horizontalAdvance(box->itemText(i)) + box->iconSize().width() + 4;
      EXPECT_GE(field.width(), needed) << box->itemText(i).toStdString();
    }
  }
}

// Not a check: with PP_SCREENSHOT_DIR set (scripts/layout-screenshots.sh, on
// a real X server with a window manager) the window is photographed at each
// size, language and theme with a log filter on.
TEST_F(PigeonpostFormLayoutTest, Screenshots)
{
  const QString dir = qEnvironmentVariable("PP_SCREENSHOT_DIR");
  if (dir.isEmpty())
    GTEST_SKIP() << "PP_SCREENSHOT_DIR not set";
  for (const bool dark : {false, true})
    for (const QString &language : {QString(), German})
      for (const QSize size : {QSize(800, 600), QSize(960, 660)}) {
        TAppearanceOptions appearance;
        appearance.SetMode(dark ? amDark : amLight);
        TAppearanceOptionsManager::GetInstance().ApplyOptions(appearance);
        TLangChanger::Instance().SetLangFile(language);
        TPigeonpostForm form;
        TComputerListController &list = form.ComputerListController();
        TGroupObject *office = list.AddGroupObject(u"Office"_s, u"First floor"_s, nullptr);
        list.AddComputerObject(LongestName, u"Reception"_s, office);
        list.AddComputerObject(u"PC-LAB.example.org"_s, QString(), office);
        list.AddComputerObject(u"SERVER01"_s, u"File server"_s, nullptr);
        form.actCheckAll->trigger();
        form.resize(size);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        LogWarning(u"Screenshot"_s, u"A warning"_s);
        LogError(u"Screenshot"_s, u"An error"_s);
        form.LogView->FlushPending();
        form.LogView->SetFilter((1 << llWarning) | (1 << llError), QString(), QString());
        QTest::qWait(600);
        const QString name =
          u"%1/%2-%3-%4x%5.png"_s.arg(dir, language.isEmpty() ? u"en"_s : u"de"_s, dark ? u"dark"_s : u"light"_s)
            .arg(size.width())
            .arg(size.height());
        EXPECT_EQ(QProcess::execute(u"import"_s, {u"-window"_s, u"root"_s, name}), 0) << name.toStdString();
      }
  TAppearanceOptionsManager::GetInstance().ApplyOptions(TAppearanceOptions());
}
