#pragma once

#include "languages/LanguagesOptions.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class ISettingsStorage;

// The window side of a language change, installed by the window library
// (this library knows no windows). Begin runs before the subscribers are
// told, End after them.
class ILanguageWindowTranslator
{
public:
  virtual ~ILanguageWindowTranslator() = default;
  // Puts back what the previous language file changed on the open windows
  // and sets their code-given texts again in the new language.
  virtual void BeginLanguageChange() = 0;
  // Applies the new language file to every open window.
  virtual void EndLanguageChange() = 0;
};

// Which interface language is selected: its options, the loaded language
// file and the parts of the program that want to hear of a change.
// Process-wide; the options, the current language and the subscribers are
// guarded by one lock, and subscribers are called outside it.
class TLanguageManager
{
public:
  using TCallback = std::function<void()>;

  static TLanguageManager &GetInstance();
  static void ReleaseInstance();
  static bool IsInstanceAlive();

  // The language options in section "Defaults".
  void LoadFromStorage(const ISettingsStorage &AStorage);
  void SaveToStorage(ISettingsStorage &AStorage);
  TLanguageOptions GetOptions() const;
  // Stores the options and loads their language (once a folder is known).
  void ApplyOptions(const TLanguageOptions &AOptions);

  // Remembers the languages folder and loads the selected language.
  void Initialize(const QString &ALanguagesDir);
  // Takes over the installer's language (on Linux the session's) when it
  // differs from the one last taken over; true when it did.
  bool SyncWithInstallerLanguage();
  bool SyncWithInstallerLanguage(const QString &AInstallerLanguage);
  // The language menu's choice: loads the language, writes the options file
  // at once, re-translates the open windows and tells the subscribers.
  // False (logged) when the language's file is missing or its name is not
  // a plain name; nothing changes then.
  bool SetLanguage(const QString &ALanguageName);

  // The language in use. An unusable choice (unknown, no file, a name with
  // path characters) is in use as English, and so reported here.
  TLanguageInfo CurrentLanguageInfo() const;
  QString LanguagesDir() const;
  static QString T(const QString &AMessage);

  // Calls ACallback after every language change until AOwner is destroyed
  // or unsubscribes. One callback per owner: a second subscription of the
  // same owner is ignored.
  void Subscribe(QObject *AOwner, TCallback ACallback);
  void Unsubscribe(QObject *AOwner);
  void NotifySubscribers();

  void SetWindowTranslator(std::shared_ptr<ILanguageWindowTranslator> ATranslator);

private:
  TLanguageManager();
  ~TLanguageManager();

  // Loads the language of FOptions; FLock held.
  void Reload();
  // Re-translates the windows and tells the subscribers; FLock not held.
  void AnnounceChange();

  struct TSubscriber
  {
    QPointer<QObject> Owner;
    const QObject *Key = nullptr;
    TCallback Callback;
  };

  static std::atomic<TLanguageManager *> FInstance;
  static std::mutex FInstanceLock;

  mutable std::mutex FLock;
  TLanguageOptions FOptions;
  QString FLanguagesDir;
  TLanguageInfo FCurrentLanguageInfo;
  std::vector<TSubscriber> FSubscribers;
  std::shared_ptr<ILanguageWindowTranslator> FWindowTranslator;
  // The context of the owners' "destroyed" connections: they go with the manager.
  std::unique_ptr<QObject> FConnections;
};
