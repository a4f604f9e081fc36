#include "languages/LanguagesFormTranslator.h"

#include "common/CommonIniFile.h"
#include "common/CommonText.h"
#include "languages/LanguagesTranslation.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QMetaProperty>
#include <QPointer>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {
// What one translation changed, so that the next one can put it back.
// A child of the translated window: it goes when the window goes.
class TTranslationMemo final : public QObject
{
  Q_OBJECT

public:
  using QObject::QObject;

  struct TChange
  {
    QPointer<QObject> Target;
    QString Slot;
    QVariant Original;
  };
  QList<TChange> Changes;
};

// A "slot" is what a language file can change on an object: the item texts
// of a list ("items"), the title of a tab page ("tabText"), or a Qt property
// ("property:<name>").
const QString ItemsSlot = u"items"_s;
const QString TabTextSlot = u"tabText"_s;
const QString PropertySlotPrefix = u"property:"_s;

QTabWidget *TabWidgetOfPage(QObject *AObject, int &AIndex)
{
  auto *page = qobject_cast<QWidget *>(AObject);
  QWidget *stack = page ? page->parentWidget() : nullptr;
  auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
  AIndex = tabs ? tabs->indexOf(page) : -1;
  return AIndex >= 0 ? tabs : nullptr;
}

QVariant ReadSlot(QObject *AObject, const QString &ASlot)
{
  if (ASlot == ItemsSlot) {
    QStringList items;
    if (auto *combo = qobject_cast<QComboBox *>(AObject))
      for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    else if (auto *list = qobject_cast<QListWidget *>(AObject))
      for (int i = 0; i < list->count(); ++i)
        items.append(list->item(i)->text());
    return items;
  }
  if (ASlot == TabTextSlot) {
    int index = -1;
    QTabWidget *tabs = TabWidgetOfPage(AObject, index);
    return tabs ? QVariant(tabs->tabText(index)) : QVariant();
  }
  const QByteArray name = ASlot.mid(PropertySlotPrefix.size()).toLatin1();
  // An action's tool tip and icon text follow its text until they are set;
  // such a derived value is recorded as empty, so that putting it back lets
  // it follow the text again (in the next language) rather than freeze it.
  if (auto *action = qobject_cast<QAction *>(AObject); action && (name == "toolTip" || name == "iconText")) {
    const QVariant current = action->property(name.constData());
    action->setProperty(name.constData(), QString());
    if (action->property(name.constData()) == current)
      return QString();
    action->setProperty(name.constData(), current);
    return current;
  }
  return AObject->property(name.constData());
}

void WriteSlot(QObject *AObject, const QString &ASlot, const QVariant &AValue)
{
  if (ASlot == ItemsSlot) {
    // Only the texts change: the entries keep their data, icons and the
    // current index, and code that maps an index to a value never sees a
    // list shorter or longer than the one it built.
    const QStringList items = AValue.toStringList();
    if (auto *combo = qobject_cast<QComboBox *>(AObject))
      for (int i = 0; i < combo->count() && i < items.size(); ++i)
        combo->setItemText(i, items.at(i));
    else if (auto *list = qobject_cast<QListWidget *>(AObject))
      for (int i = 0; i < list->count() && i < items.size(); ++i)
        list->item(i)->setText(items.at(i));
    return;
  }
  if (ASlot == TabTextSlot) {
    int index = -1;
    if (QTabWidget *tabs = TabWidgetOfPage(AObject, index))
      tabs->setTabText(index, AValue.toString());
    return;
  }
  AObject->setProperty(ASlot.mid(PropertySlotPrefix.size()).toLatin1().constData(), AValue);
}

void Change(TTranslationMemo &AMemo, QObject *AObject, const QString &ASlot, const QVariant &AValue)
{
  const bool known =
    std::any_of(AMemo.Changes.cbegin(), AMemo.Changes.cend(), [&](const TTranslationMemo::TChange &AChange) {
      return AChange.Target == AObject && AChange.Slot == ASlot;
    });
  if (!known)
    AMemo.Changes.append({AObject, ASlot, ReadSlot(AObject, ASlot)});
  WriteSlot(AObject, ASlot, AValue);
}

void Restore(TTranslationMemo &AMemo)
{
  // Backwards, so the value from before the first change is the one that stays.
  for (auto change = AMemo.Changes.crbegin(); change != AMemo.Changes.crend(); ++change)
    if (change->Target)
      WriteSlot(change->Target, change->Slot, change->Original);
  AMemo.Changes.clear();
}

// A property by name, ignoring ASCII letter case (the files write "MaxLength",
// Qt names it "maxLength").
QMetaProperty FindProperty(const QObject *AObject, const QString &AName)
{
  const QMetaObject *meta = AObject->metaObject();
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    if (SameText(QString::fromLatin1(property.name()), AName))
      return property;
  }
  return {};
}

// Breadth-first below AParent: an exact objectName wins, else the first that
// matches without regard to ASCII letter case.
QObject *FindChildByName(const QObject *AParent, const QString &AName)
{
  QObject *folded = nullptr;
  QList<QObject *> queue = AParent->children();
  for (qsizetype i = 0; i < queue.size(); ++i) {
    QObject *object = queue.at(i);
    const QString name = object->objectName();
    if (name == AName)
      return object;
    if (!folded && SameText(name, AName))
      folded = object;
    queue.append(object->children());
  }
  return folded;
}

bool IntegerFits(int ATypeId, std::int64_t AValue)
{
  auto fits = [AValue]<class I>(I) {
    return AValue >= std::int64_t(std::numeric_limits<I>::min()) && (std::is_signed_v<I> || AValue >= 0) &&
           (sizeof(I) >= sizeof(std::int64_t) || AValue <= std::int64_t(std::numeric_limits<I>::max()));
  };
  switch (ATypeId) {
  case QMetaType::Int:
    return fits(int());
  case QMetaType::UInt:
    return fits(uint());
  case QMetaType::Long:
    return fits(long());
  case QMetaType::ULong:
    return fits(ulong());
  case QMetaType::LongLong:
    return fits(qlonglong());
  case QMetaType::ULongLong:
    return fits(qulonglong());
  case QMetaType::Short:
    return fits(short());
  case QMetaType::UShort:
    return fits(ushort());
  default:
    return false;
  }
}

// Sets a Qt property from the file's text according to the property's type;
// a text that does not fit the type, or a type a language file has no
// business changing, leaves the property alone.
void SetProperty(TTranslationMemo &AMemo, QObject *AObject, const QMetaProperty &AProperty, const QString &AValue,
                 QChar ASeparator)
{
  if (!AProperty.isValid() || !AProperty.isWritable() || AProperty.isEnumType())
    return;
  // The name is how code finds the object, not a text.
  if (qstrcmp(AProperty.name(), "objectName") == 0)
    return;
  QVariant value;
  const int typeId = AProperty.metaType().id();
  switch (typeId) {
  case QMetaType::QString:
    value = AValue;
    break;
  case QMetaType::QStringList:
    value = AValue.isEmpty() ? QStringList() : AValue.split(ASeparator);
    break;
  case QMetaType::Double:
  case QMetaType::Float: {
    bool ok = false;
    const double number = AValue.toDouble(&ok); // locale-free: "." only
    if (!ok || !std::isfinite(number))
      return;
    value = number;
    break;
  }
  default: {
    std::int64_t number = 0;
    if (!TIniFile::ParseInt64(AValue, number) || !IntegerFits(typeId, number))
      return;
    value = qlonglong(number);
    break;
  }
  }
  if (!value.convert(AProperty.metaType()))
    return;
  Change(AMemo, AObject, PropertySlotPrefix + QString::fromLatin1(AProperty.name()), value);
}

void SetFileProperty(TTranslationMemo &AMemo, QObject *AObject, const QString &AName, const QString &AValue,
                     QChar ASeparator)
{
  if (SameText(AName, u"Items"_s)) {
    if (qobject_cast<QComboBox *>(AObject) || qobject_cast<QListWidget *>(AObject)) {
      const QStringList items = AValue.isEmpty() ? QStringList() : AValue.split(ASeparator);
      Change(AMemo, AObject, ItemsSlot, items);
    } else {
      SetProperty(AMemo, AObject, FindProperty(AObject, AName), AValue, ASeparator);
    }
    return;
  }
  if (SameText(AName, u"Caption"_s)) {
    int index = -1;
    if (TabWidgetOfPage(AObject, index)) {
      Change(AMemo, AObject, TabTextSlot, AValue);
      return;
    }
    for (const char *candidate : {"text", "title", "windowTitle"}) {
      const QMetaObject *meta = AObject->metaObject();
      const int found = meta->indexOfProperty(candidate);
      if (found >= 0 && meta->property(found).isWritable() &&
          meta->property(found).metaType().id() == QMetaType::QString) {
        SetProperty(AMemo, AObject, meta->property(found), AValue, ASeparator);
        return;
      }
    }
    return;
  }
  QString qtName = AName;
  if (SameText(AName, u"Hint"_s))
    qtName = u"toolTip"_s;
  else if (SameText(AName, u"TextHint"_s))
    qtName = u"placeholderText"_s;
  SetProperty(AMemo, AObject, FindProperty(AObject, qtName), AValue, ASeparator);
}

void ApplyEntry(TTranslationMemo &AMemo, QObject *ARoot, const TTranslationEntry &AEntry, QChar ASeparator)
{
  const QStringList segments = AEntry.Path.split(u'.');
  QObject *current = ARoot;
  for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
    const QString &segment = segments.at(i);
    if (segment.isEmpty())
      return;
    if (QObject *child = FindChildByName(current, segment)) {
      current = child;
      continue;
    }
    // Not an object name: maybe a property that holds an object.
    const QMetaProperty property = FindProperty(current, segment);
    if (!property.isValid() || !(property.metaType().flags() & QMetaType::PointerToQObject))
      return;
    QObject *object = property.read(current).value<QObject *>();
    if (!object)
      return;
    current = object;
  }
  if (!segments.last().isEmpty())
    SetFileProperty(AMemo, current, segments.last(), AEntry.Value, ASeparator);
}

void TranslateObject(QObject *AObject)
{
  if (!AObject)
    return;
  TLangChanger &changer = TLangChanger::Instance();
  auto *memo = AObject->findChild<TTranslationMemo *>(QString(), Qt::FindDirectChildrenOnly);
  const QStringList classNames = changer.ClassNames(AObject->metaObject());
  QList<TTranslationEntries> entriesByClass;
  bool anything = false;
  for (const QString &name : classNames) {
    entriesByClass.append(changer.FormEntries(name));
    anything = anything || !entriesByClass.last().isEmpty();
  }
  if (!memo && !anything)
    return;

  auto *widget = qobject_cast<QWidget *>(AObject);
  const bool suspend = widget && widget->isVisible() && widget->updatesEnabled();
  if (suspend)
    widget->setUpdatesEnabled(false);
  if (memo)
    Restore(*memo);
  if (anything) {
    if (!memo)
      memo = new TTranslationMemo(AObject);
    const QChar separator = changer.SeparatorChar();
    // Base classes first, so that an entry for the window's own class wins
    // over one for a class it derives from.
    for (auto entries = entriesByClass.crbegin(); entries != entriesByClass.crend(); ++entries)
      for (const TTranslationEntry &entry : *entries)
        ApplyEntry(*memo, AObject, entry, separator);
  }
  if (suspend) {
    widget->setUpdatesEnabled(true);
    widget->update();
  }
}
} // namespace

void TranslateForm(QWidget *AForm)
{
  if (AForm) {
    TranslateObject(AForm);
    return;
  }
  const QList<QWidget *> windows = QApplication::topLevelWidgets();
  for (QWidget *window : windows)
    TranslateObject(window);
}

void TranslateComponent(QObject *AComponent) { TranslateObject(AComponent); }

void RevertTranslation(QObject *AObject)
{
  if (!AObject)
    return;
  if (auto *memo = AObject->findChild<TTranslationMemo *>(QString(), Qt::FindDirectChildrenOnly))
    Restore(*memo);
}

#include "LanguagesFormTranslator.moc"
