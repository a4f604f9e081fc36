#pragma once

#include "languages/LanguagesOptions.h"

#include <QObject>
#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;

class ELanguageMenuException : public std::invalid_argument
{
public:
  explicit ELanguageMenuException(const QString &AMessage) : std::invalid_argument(AMessage.toStdString()) {}
};

// The language submenu: one radio item per language file of the languages
// folder, sorted by native name, the current language checked. A click
// selects that language through the language manager.
class TLanguageMenuManager : public QObject
{
  Q_OBJECT

public:
  // Raises ELanguageMenuException without a menu. ACurrentLanguage is a
  // language identifier; empty stands for English.
  TLanguageMenuManager(QObject *AOwner, QMenu *ALanguageMenu, const QString &ALanguagesDir,
                       const QString &ACurrentLanguage);
  ~TLanguageMenuManager() override;

  // Selects a listed language whose file exists; false (and a warning in
  // the log for a name with path characters) otherwise.
  bool ApplyLanguage(const QString &AFileName);
  // Reads the folder again and marks the current language.
  void RefreshMenu();

  TLanguageInfo GetCurrentLanguageInfo() const;
  QString GetCurrentLanguageFileName() const { return FCurrentLanguage; }
  QString GetSelectedLanguage() const { return FCurrentLanguage; }
  bool HasLanguage(const QString &AFileName) const;
  // Empty means English; names compare ignoring ASCII letter case.
  QAction *FindMenuItemByLanguage(const QString &ALanguageName) const;

signals:
  // A language was chosen and applied.
  void LanguageChanged(const TLanguageInfo &AInfo);

private:
  struct TLanguageMenuItem
  {
    QAction *Item = nullptr;
    TLanguageInfo Info;
  };

  void BuildMenu();
  void MarkCurrent();
  const TLanguageMenuItem *FindEntry(const QString &ALanguageName) const;

  QMenu *FLanguageMenuItem = nullptr;
  QActionGroup *FGroup = nullptr;
  std::vector<TLanguageMenuItem> FLanguages;
  QString FCurrentLanguage;
  QString FLanguagesDir;
};
