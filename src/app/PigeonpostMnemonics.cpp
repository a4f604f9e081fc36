#include "app/PigeonpostMnemonics.h"

#include <QAction>
#include <QActionEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSet>

namespace {

// The position of the character a single "&" marks, or -1 ("&&" is a plain "&").
qsizetype MarkedIndex(const QString &AText)
{
  for (qsizetype i = 0; i + 1 < AText.size(); ++i) {
    if (AText.at(i) != u'&')
      continue;
    if (AText.at(i + 1) == u'&') {
      ++i;
      continue;
    }
    return i + 1;
  }
  return -1;
}

QString WithoutMark(const QString &AText, qsizetype AMarked) { return QString(AText).remove(AMarked - 1, 1); }

bool WordStart(const QString &AText, qsizetype AIndex)
{
  return AIndex == 0 || !AText.at(AIndex - 1).isLetterOrNumber();
}

// "&&" is a literal "&", never a candidate.
bool Candidate(const QString &AText, qsizetype AIndex)
{
  return AText.at(AIndex).isLetterOrNumber() && (AIndex == 0 || AText.at(AIndex - 1) != u'&');
}

} // namespace

QStringList WithMnemonics(const QStringList &ATexts)
{
  QStringList result = ATexts;
  QSet<QString> taken;
  QList<qsizetype> open;
  for (qsizetype i = 0; i < result.size(); ++i) {
    const qsizetype marked = MarkedIndex(result.at(i));
    if (marked < 0) {
      open.append(i);
      continue;
    }
    const QString key = result.at(i).at(marked).toCaseFolded();
    if (taken.contains(key)) {
      // A letter an earlier entry has: this entry chooses anew.
      result[i] = WithoutMark(result.at(i), marked);
      open.append(i);
      continue;
    }
    taken.insert(key);
  }
  for (const qsizetype i : std::as_const(open)) {
    const QString &text = result.at(i);
    qsizetype chosen = -1;
    for (int pass = 0; pass < 2 && chosen < 0; ++pass)
      for (qsizetype c = 0; c < text.size() && chosen < 0; ++c)
        if (Candidate(text, c) && (pass == 1 || WordStart(text, c)) && !taken.contains(text.at(c).toCaseFolded()))
          chosen = c;
    if (chosen < 0)
      continue;
    taken.insert(text.at(chosen).toCaseFolded());
    result[i] = text.left(chosen) + u'&' + text.mid(chosen);
  }
  return result;
}

namespace {

const QString KeeperName = QStringLiteral("MnemonicKeeper");

// Watches the bar and its menus: an entry added or a text changed gives the
// menu its letters again; a menu also gets them just before it opens.
class TMnemonicKeeper final : public QObject
{
public:
  explicit TMnemonicKeeper(QMenuBar *ABar) : QObject(ABar)
  {
    setObjectName(KeeperName);
    Watch(ABar);
  }

  void Watch(QWidget *AWidget)
  {
    if (!AWidget || FWatched.contains(AWidget))
      return;
    FWatched.insert(AWidget);
    AWidget->installEventFilter(this);
    if (auto *menu = qobject_cast<QMenu *>(AWidget))
      QObject::connect(menu, &QMenu::aboutToShow, this, [this, menu] { Assign(menu); });
    QObject::connect(AWidget, &QObject::destroyed, this, [this, AWidget] { FWatched.remove(AWidget); });
    for (QAction *action : AWidget->actions())
      Watch(action->menu());
    Assign(AWidget);
  }

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override
  {
    const QEvent::Type type = AEvent->type();
    if (type == QEvent::ActionAdded || type == QEvent::ActionChanged || type == QEvent::ActionRemoved) {
      auto *widget = static_cast<QWidget *>(AWatched);
      if (type == QEvent::ActionAdded)
        Watch(static_cast<QActionEvent *>(AEvent)->action()->menu());
      Assign(widget);
    }
    return false;
  }

private:
  void Assign(QWidget *AWidget)
  {
    // Setting a text reports a change again, to this menu and to every
    // other place the action is in.
    if (FBusy)
      return;
    FBusy = true;
    QList<QAction *> entries;
    QStringList texts;
    for (QAction *action : AWidget->actions())
      if (!action->isSeparator() && !action->text().isEmpty()) {
        entries.append(action);
        texts.append(action->text());
      }
    const QStringList marked = WithMnemonics(texts);
    for (qsizetype i = 0; i < entries.size(); ++i)
      if (marked.at(i) != texts.at(i))
        entries.at(i)->setText(marked.at(i));
    FBusy = false;
  }

  QSet<QWidget *> FWatched;
  bool FBusy = false;
};

} // namespace

void KeepMenuMnemonics(QMenuBar *ABar)
{
  if (ABar && !ABar->findChild<QObject *>(KeeperName, Qt::FindDirectChildrenOnly))
    new TMnemonicKeeper(ABar);
}
