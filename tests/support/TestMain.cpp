// Test entry: a Qt application object exists for every test (event loops,
// queued calls); GUI tests get a QApplication on the offscreen platform.
#include "common/CommonTasks.h"
#include "logging/LoggingLogger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#ifdef PP_TEST_GUI
#include <QApplication>
using TTestApplication = QApplication;
#else
#include <QCoreApplication>
using TTestApplication = QCoreApplication;
#endif

namespace {
// GUI tests: the platform that runs is the one asked for. A run that falls
// back to a real display layer (a variable lost on its way) would block on
// dialogs and measure other geometry.
bool OnTheWantedPlatform()
{
#ifdef PP_TEST_GUI
  const QString platform = QGuiApplication::platformName();
  const QString wanted = qEnvironmentVariable("QT_QPA_PLATFORM").section(u':', 0, 0);
  std::fprintf(stderr, "Qt platform: %s\n", qPrintable(platform));
  if (platform == wanted)
    return true;
  std::fprintf(stderr, "FAILED: the Qt platform is %s, not %s\n", qPrintable(platform), qPrintable(wanted));
  return false;
#else
  return true;
#endif
}
} // namespace

int main(int argc, char **argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  // An emulator may drop variables on their way (Wine drops QT_*): CTest
  // names the platform it sets once more under a name that always passes.
  const QByteArray sent = qgetenv("PP_QT_PLATFORM_SENT");
  if (!sent.isEmpty() && qgetenv("QT_QPA_PLATFORM") != sent) {
    std::fprintf(stderr, "FAILED: QT_QPA_PLATFORM=%s was set for the test but did not arrive\n", sent.constData());
    return 1;
  }
#ifdef PP_TEST_GUI
  // GUI tests never need a display; test discovery at build time runs them
  // without the environment that CTest sets.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  InitGlobalLogger();
#ifdef PP_TEST_GUI
  // Test discovery runs the program without CTest's environment: never look for a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  int result = 0;
  {
    TTestApplication app(argc, argv);
    result = OnTheWantedPlatform() ? RUN_ALL_TESTS() : 1;
    // Work a test left on the pool (a source run the test did not wait
    // for) must not outlive the application and the logger it uses. As at
    // the program's end: cancelled, waited for a while, and what is stuck in
    // a call that cannot be interrupted (a connect to a silent host) is left
    // behind by ending without destructors.
    CancelBackgroundWork();
    if (!WaitForBackgroundTasks(10000)) {
      std::fflush(nullptr);
      std::_Exit(result);
    }
  }
  FinalizeGlobalLogger();
  return result;
}
