/*
 * Connects the main window to the update manager singleton. The constructor makes the check
 * command and registers the settings page. Start initializes the manager, then attaches a notice
 * bar and two manager callbacks that capture this object. The destructor clears those callbacks
 * before it removes the bar and shuts the manager down. A second Start calls Initialize again but
 * returns before it attaches another bar.
 */
#include "updates/AutoUpdateUi.h"

#include "languages/LanguagesTranslation.h"
#include "logging/LoggingLogger.h"
#include "updates/AutoUpdateDialog.h"
#include "updates/AutoUpdateInfoBar.h"
#include "updates/AutoUpdateManager.h"
#include "updates/AutoUpdateSettingsPage.h"

#include <QAction>
#include <QMainWindow>

using namespace Qt::StringLiterals;

TAutoUpdateUi::TAutoUpdateUi(QMainWindow *AWindow) : QObject(AWindow), FWindow(AWindow)
{
  FCheckAction = new QAction(T(u"Check for updates"_s), this);
  FCheckAction->setObjectName(u"actAutoUpdateCheck"_s);
  // The lambda reads FWindow when the action fires. The action is a child of this object, so it is
  // destroyed with it.
  connect(FCheckAction, &QAction::triggered, this, [this] { ShowCheckForUpdatesDialog(FWindow); });
  RegisterAutoUpdateSettingsPage();
}

TAutoUpdateUi::~TAutoUpdateUi()
{
  TAutoUpdateManager *manager = TAutoUpdateManager::GetInstance();
  // Both callbacks capture this. The manager outlives this object, so clearing them first keeps it
  // from calling into a destroyed one.
  manager->OnSilentUpdateAvailable = nullptr;
  manager->OnCloseRequested = nullptr;
  // When the window has already deleted the bar, the QPointer's data() is null and this delete
  // does nothing.
  delete FInfoBar.data();
  LogDebug(AutoUpdateLogCategory, u"UI components cleaned up"_s);
  // Nothing of a check or download may outlive the window; the manager
  // itself stays until the settings have been saved.
  manager->Shutdown();
}

void TAutoUpdateUi::Start()
{
  TAutoUpdateManager *manager = TAutoUpdateManager::GetInstance();
  manager->Initialize();
  if (FInfoBar)
    return;
  FInfoBar = new TUpdateInfoBar(FWindow);
  FInfoBar->OnUpdateClick = [this] {
    ShowUpdateDetailsDialog(FWindow, TAutoUpdateManager::GetInstance()->LatestRelease());
  };
  manager->OnSilentUpdateAvailable = [this](const QString &AVersion) {
    if (FInfoBar)
      FInfoBar->Show(AVersion);
  };
  manager->OnCloseRequested = [this] { FWindow->close(); };
  LogDebug(AutoUpdateLogCategory, u"UI components initialized"_s);
}
