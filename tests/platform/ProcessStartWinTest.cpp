// Starting tools on Windows: the quoting of each argument against the
// system's own CommandLineToArgvW, a program that cannot start, and the
// exit code of one that ran.
#include "platform/ProcessStart.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

} // namespace
