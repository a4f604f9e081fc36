/*
 * Remembers, for each object given a text through the three Set functions, a hash in a dynamic
 * property that maps a property name, or one of two reserved keys for combo entries and a tab
 * title, to the source text. Each setter stores the source and applies it at once.
 * RetranslateTexts walks an object and all its descendants and applies each stored entry again,
 * choosing the path by key. TWindowRetranslation, registered with the language manager as its
 * window translator, runs this for every top-level widget when a language change begins. At the
 * change's end, after TranslateForm, it resizes combo boxes and repaints visible windows.
 */
#include "languages/LanguagesWindowTexts.h"

#include "languages/LanguagesFormTranslator.h"
#include "languages/LanguagesManager.h"
#include "languages/LanguagesTranslation.h"

#include <QApplication>
#include <QComboBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {
// A dynamic property: the remembered sources go with the object.
constexpr const char *SourcesProperty = "_pp_textSources";
// Reserved keys kept beside property names; Apply tests for them before it treats a key as a
// property name.
const QString ItemsKey = u"@items"_s;
const QString TabTextKey = u"@tabText"_s;

// Reads the whole hash, changes one entry and writes it back, so a second call with the same key
// replaces the earlier source and each key keeps only its latest one.
void Remember(QObject *AObject, const QString &AKey, const QVariant &ASource)
{
  QVariantHash sources = AObject->property(SourcesProperty).toHash();
  sources.insert(AKey, ASource);
  AObject->setProperty(SourcesProperty, sources);
}

void ApplyItems(QComboBox *ACombo, const QStringList &ASources)
{
  // Only as many entries as both sides have are set: with 3 entries and 5 sources, sources 3 and 4
  // are ignored; with 5 entries and 3 sources, entries 3 and 4 keep their text.
  for (int i = 0; i < ACombo->count() && i < ASources.size(); ++i)
    ACombo->setItemText(i, T(ASources.at(i)));
}

void ApplyTabText(QWidget *APage, const QString &ASource)
{
  // A page sits in the tab widget's stack.
  QWidget *stack = APage->parentWidget();
  // The tab widget is the page's grandparent; a page not (or no longer) in a tab widget gets -1
  // from indexOf, and nothing is set.
  auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
  const int index = tabs ? tabs->indexOf(APage) : -1;
  if (index >= 0)
    tabs->setTabText(index, T(ASource));
}

void Apply(QObject *AObject)
{
  const QVariant value = AObject->property(SourcesProperty);
  // Objects never given a remembered text have no such property and are skipped at once.
  if (!value.isValid())
    return;
  const QVariantHash sources = value.toHash();
  for (auto source = sources.cbegin(); source != sources.cend(); ++source) {
    if (source.key() == ItemsKey) {
      if (auto *combo = qobject_cast<QComboBox *>(AObject))
        ApplyItems(combo, source.value().toStringList());
    } else if (source.key() == TabTextKey) {
      if (auto *page = qobject_cast<QWidget *>(AObject))
        ApplyTabText(page, source.value().toString());
    } else {
      // Any other key is a property name stored by SetTranslatedText, turned back into Latin-1
      // bytes as it was built.
      AObject->setProperty(source.key().toLatin1().constData(), T(source.value().toString()));
    }
  }
}

class TWindowRetranslation final : public ILanguageWindowTranslator
{
public:
  void BeginLanguageChange() override
  {
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
      // Each window is reverted first and only then has its remembered texts set again.
      RevertTranslation(window);
      RetranslateTexts(window);
    }
  }
  void EndLanguageChange() override
  {
    TranslateForm();
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
      // A drop-down sizes itself to its entries only when first shown; the
      // new words may be longer. Changing the policy drops the kept size.
      const QList<QComboBox *> combos = window->findChildren<QComboBox *>();
      for (QComboBox *combo : combos) {
        if (combo->sizeAdjustPolicy() != QComboBox::AdjustToContentsOnFirstShow)
          continue;
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
      }
      // Views whose models translate on the fly (tree hints, headers) paint again.
      if (window->isVisible())
        window->update();
    }
  }
};
} // namespace

void SetTranslatedText(QObject *AObject, const char *AProperty, const QString &ASource)
{
  // A null object or property name is ignored; the source is remembered before the text is set so
  // a later retranslation finds it.
  if (!AObject || !AProperty)
    return;
  Remember(AObject, QString::fromLatin1(AProperty), ASource);
  AObject->setProperty(AProperty, T(ASource));
}

void SetTranslatedItems(QComboBox *ACombo, const QStringList &ASources)
{
  if (!ACombo)
    return;
  Remember(ACombo, ItemsKey, ASources);
  ApplyItems(ACombo, ASources);
}

void SetTranslatedTabText(QWidget *APage, const QString &ASource)
{
  if (!APage)
    return;
  Remember(APage, TabTextKey, ASource);
  ApplyTabText(APage, ASource);
}

void RetranslateTexts(QObject *ARoot)
{
  if (!ARoot)
    return;
  Apply(ARoot);
  const QList<QObject *> children = ARoot->findChildren<QObject *>();
  for (QObject *child : children)
    Apply(child);
}

void InstallWindowRetranslation()
{
  // A function-local static, so every call registers the same translator object.
  static const auto translator = std::make_shared<TWindowRetranslation>();
  TLanguageManager::GetInstance().SetWindowTranslator(translator);
}
