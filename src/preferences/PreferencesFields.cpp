/*
 * Number field that allows up to ten digits while typing and checks its range only when asked.
 */
#include "preferences/PreferencesFields.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

using namespace Qt::StringLiterals;

TNumberField::TNumberField(int AMin, int AMax, TMessage AMessage, QWidget *AParent)
  : QLineEdit(AParent), FMin(AMin), FMax(AMax), FMessage(std::move(AMessage))
{
  // Ten digits hold every 32-bit number; more would only overflow.
  setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,10}"_s), this));
  setMaxLength(10);
}

void TNumberField::SetValue(int AValue)
{
  setText(QString::number(AValue));
  FInitialText = text();
}

std::optional<int> TNumberField::Value() const
{
  bool ok = false;
  // Parsed as a 64-bit number, so ten digits cannot overflow before the range check; e.g. 70000 in
  // a field of 1 to 65535 gives none, as does empty text.
  const qlonglong value = text().trimmed().toLongLong(&ok);
  if (!ok || value < FMin || value > FMax)
    return std::nullopt;
  return int(value);
}

bool TNumberField::Validate(QString &AErrorMessage) const
{
  if (Value())
    return true;
  AErrorMessage = FMessage(FMin, FMax);
  return false;
}
