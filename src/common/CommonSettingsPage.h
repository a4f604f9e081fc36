#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QWidget;

// A page of the preferences dialog, contributed by the library that owns the
// options it shows. The dialog creates each page's widget, asks every page to
// validate before anything is applied, then applies them all; a page reads
// its option groups' tables (keys, ranges, choices) to build its fields.
class ISettingsPage
{
public:
  virtual ~ISettingsPage() = default;
  // Names of the option groups the page edits (as the option registry knows them).
  virtual QStringList OptionGroups() const = 0;
  // The page's title in the dialog, translated.
  virtual QString Title() const = 0;
  // The page's fields, filled from the options in force; the dialog owns the widget.
  virtual QWidget *CreateWidget(QWidget *AParent) = 0;
  // False with a translated message for the first field out of range.
  virtual bool Validate(QString &AErrorMessage) const = 0;
  // Hands the fields to the option managers; called only when every page validated.
  virtual void Apply() = 0;
};
using TSettingsPageFactory = std::function<std::unique_ptr<ISettingsPage>()>;

// The pages on offer, in the order the dialog lists them. A library registers
// a factory once at start-up; the dialog creates fresh pages each time it opens.
class TSettingsPageRegistry
{
public:
  static TSettingsPageRegistry &GetInstance()
  {
    static TSettingsPageRegistry instance;
    return instance;
  }

  // A second factory under the same id is ignored.
  void Register(const QString &AId, TSettingsPageFactory AFactory)
  {
    std::lock_guard lock(FLock);
    for (const auto &entry : FFactories)
      if (entry.first == AId)
        return;
    FFactories.emplace_back(AId, std::move(AFactory));
  }
  void Clear()
  {
    std::lock_guard lock(FLock);
    FFactories.clear();
  }
  QStringList Ids() const
  {
    std::lock_guard lock(FLock);
    QStringList ids;
    for (const auto &entry : FFactories)
      ids << entry.first;
    return ids;
  }
  std::vector<std::unique_ptr<ISettingsPage>> CreatePages() const
  {
    std::vector<std::pair<QString, TSettingsPageFactory>> factories;
    {
      std::lock_guard lock(FLock);
      factories = FFactories;
    }
    std::vector<std::unique_ptr<ISettingsPage>> pages;
    for (const auto &entry : factories)
      if (auto page = entry.second())
        pages.push_back(std::move(page));
    return pages;
  }

private:
  mutable std::mutex FLock;
  std::vector<std::pair<QString, TSettingsPageFactory>> FFactories;
};
