#pragma once

#include "common/CommonSettingsPage.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class QDialogButtonBox;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QWidget;

// Writes every option group and the language choice to the options file and
// flushes it; true when there is no options file to write or it was written.
bool SaveOptionsFile();

// The preferences dialog: one page per registered settings page, listed in a
// sidebar. OK validates every page (the first refusal keeps the dialog open
// on that page with a message naming the field, and nothing is applied or
// saved), then applies every page to the running program and saves the
// options file. Cancel, Escape and the close button apply nothing.
class TdlgOptions : public QDialog
{
  Q_OBJECT

public:
  using TSaveOptions = std::function<bool()>;
  using TShowError = std::function<void(QWidget *AParent, const QString &AMessage)>;

  // The pages come from the settings page registry, fresh for this dialog.
  explicit TdlgOptions(QWidget *AParent = nullptr, TSaveOptions ASave = SaveOptionsFile);
  ~TdlgOptions() override;

  int PageCount() const { return int(FPages.size()); }
  ISettingsPage *Page(int AIndex) const;
  QWidget *PageWidget(int AIndex) const;
  // The page that edits the option group AGroup; -1 when none does.
  int FindPage(const QString &AGroup) const;
  int CurrentPage() const;
  void SelectPage(int AIndex);

  // How a refusal or a failed save is shown (a message box; tests record it).
  TShowError ShowError;

  void accept() override;

  QLabel *lblTitle = nullptr;
  QLabel *lblSubtitle = nullptr;
  QListWidget *sidebarNav = nullptr;
  QStackedWidget *cpOptions = nullptr;
  QPushButton *OKBtn = nullptr;
  QPushButton *CancelBtn = nullptr;

private:
  std::vector<std::unique_ptr<ISettingsPage>> FPages;
  TSaveOptions FSave;
};
