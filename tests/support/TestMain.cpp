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

int main(int argc, char **argv)
{
  ::testing::InitGoogleTest(&argc, argv);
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
    result = RUN_ALL_TESTS();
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
