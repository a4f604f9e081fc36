// Test entry: a Qt application object exists for every test (event loops,
// queued calls); GUI tests get a QApplication on the offscreen platform.
#include "logging/LoggingLogger.h"

#include <gtest/gtest.h>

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
  }
  FinalizeGlobalLogger();
  return result;
}
