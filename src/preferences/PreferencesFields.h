#pragma once

#include <QLineEdit>
#include <QString>

#include <functional>
#include <optional>

// A whole-number field of a settings page: digits only, checked against its
// range when the dialog is confirmed (a number box would clamp a typed 70000
// silently instead of saying which field is wrong). The message names the
// field and is translated when it is shown.
class TNumberField : public QLineEdit
{
public:
  // AMessage builds the translated refusal; it is given the range.
  using TMessage = std::function<QString(int AMin, int AMax)>;

  TNumberField(int AMin, int AMax, TMessage AMessage, QWidget *AParent = nullptr);

  void SetValue(int AValue);
  // The number typed, or nothing when the text is empty, not a number or out of range.
  std::optional<int> Value() const;
  // False with the field's message when the text is not a number in range.
  bool Validate(QString &AErrorMessage) const;
  // Whether the text still shows the value the page was opened with.
  bool Unchanged() const { return text() == FInitialText; }
  int Min() const { return FMin; }
  int Max() const { return FMax; }

private:
  int FMin;
  int FMax;
  TMessage FMessage;
  QString FInitialText;
};
