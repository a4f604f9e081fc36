#pragma once

#include "categorized/CategorizedItemsMenus.h"

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// What the tool editor shows and returns.
struct TToolEditorValues
{
  QString Name;
  QString Operation;
  QString FileName;
  QString Parameters;
  QString Directory;
  QString ImageName;
};

// Name, kind (standard, shut down, send message), program, operation,
// parameters, working folder and icon of one tool. The values come back
// trimmed; an internal kind returns its marker and no operation.
class TToolEditorDialog : public QDialog
{
  Q_OBJECT

public:
  TToolEditorDialog(QWidget *AParent, const TToolEditorValues &AValues, const TCategorizedImageList *AImages);
  TToolEditorValues Values() const;

  static bool Edit(QWidget *AParent, TToolEditorValues &AValues, const TCategorizedImageList *AImages);

  QLineEdit *edName = nullptr;
  QComboBox *cmbCommandType = nullptr;
  QLineEdit *edFileName = nullptr;
  QPushButton *btnBrowseFile = nullptr;
  QLabel *lblOperation = nullptr;
  QComboBox *cmbOperation = nullptr;
  QLineEdit *edParameters = nullptr;
  QLineEdit *edDirectory = nullptr;
  QPushButton *btnBrowseDirectory = nullptr;
  QListWidget *lvIcons = nullptr;
  // Shown while the password would be on the command line.
  QLabel *lblPasswordWarning = nullptr;
  QDialogButtonBox *Buttons = nullptr;

  void accept() override;

private:
  void CommandTypeChanged();
  void UpdateOk();
  void UpdatePasswordWarning();
  void ShowError(const QString &AText, QWidget *AFocus);
};
