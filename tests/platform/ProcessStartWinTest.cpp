// Starting tools on Windows: the quoting of each argument against the
// system's own CommandLineToArgvW, a program that cannot start, and the
// exit code of one that ran.
#include "platform/ProcessStart.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

TEST(PlatformWinProcess, QuotedArgumentsSplitBackThroughCommandLineToArgv)
{
  const std::vector<std::u16string> Arguments{
    u"", u"plain", u"two words", u"a\"b", u"ends\\", u"\\\\server\\share\\", u"q\\\"", u"x; touch /tmp/pwned & calc"};
  const std::u16string Line = u"prog.exe " + platform::BuildWindowsCommandLine(Arguments);
  int Count = 0;
  LPWSTR *Argv = CommandLineToArgvW(reinterpret_cast<const wchar_t *>(Line.c_str()), &Count);
  ASSERT_NE(Argv, nullptr);
  ASSERT_EQ(Count, static_cast<int>(Arguments.size()) + 1);
  for (std::size_t i = 0; i < Arguments.size(); ++i)
    EXPECT_TRUE(std::u16string(reinterpret_cast<const char16_t *>(Argv[i + 1])) == Arguments[i]) << i;
  LocalFree(Argv);
}

TEST(PlatformWinProcess, AFailedStartIsReportedAndAnExitCodeArrives)
{
  std::u16string Error;
  platform::TProcessStartRequest Missing;
  Missing.Program = u"pp-no-such-program.exe";
  EXPECT_EQ(platform::StartProcess(Missing, {}, Error), 0);
  EXPECT_FALSE(Error.empty());

  std::atomic<int> Code{-100};
  platform::TProcessStartRequest Exit;
  Exit.Program = u"cmd.exe";
  Exit.Arguments = {u"/c", u"exit", u"3"};
  Exit.ShowMode = 0;
  Error.clear();
  ASSERT_GT(platform::StartProcess(
              Exit, [&](int ACode) { Code = ACode; }, Error),
            0);
  for (int i = 0; i < 200 && Code == -100; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Code, 3);
}

// A password handed over without the command line: the program finds it in
// its environment and on its standard input; a verb through the shell
// cannot carry either and fails.
TEST(PlatformWinProcess, InputAndEnvironmentReachTheProgram)
{
  const std::filesystem::path Folder = std::filesystem::temp_directory_path() / "pp-process-input";
  std::filesystem::create_directories(Folder);
  std::filesystem::remove(Folder / "out.txt");
  platform::TProcessStartRequest Request;
  Request.Program = u"cmd.exe";
  Request.Arguments = {u"/c", u"echo PW=%PP_TEST_PW%>out.txt& set /p LINE=& call echo IN=%LINE%>>out.txt"};
  Request.Directory = Folder.u16string();
  Request.Input = u"s3cret line\n";
  Request.Environment = {{u"PP_TEST_PW", u"env value"}};
  Request.ShowMode = 0;
  std::atomic<int> Code{-100};
  std::u16string Error;
  ASSERT_GT(platform::StartProcess(
              Request, [&](int ACode) { Code = ACode; }, Error),
            0);
  for (int i = 0; i < 200 && Code == -100; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Code, 0);
  std::ifstream Out(Folder / "out.txt");
  std::stringstream Text;
  Text << Out.rdbuf();
  EXPECT_EQ(Text.str(), "PW=env value\nIN=s3cret line\n");

  Request.Verb = u"runas";
  EXPECT_EQ(platform::StartProcess(Request, {}, Error), 0);
  EXPECT_FALSE(Error.empty());
}

} // namespace
