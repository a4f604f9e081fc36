// Log files shared between processes: two programs appending to one file
// keep every record whole, as O_APPEND does on Linux.
#include "platform/FileAccess.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each record is about 89 bytes, so each writer adds about 1.7 MB and the file ends with 40 000
// lines.
constexpr int RecordsPerWriter = 20000;
// Carries "tag|parent process id|file path" to the child; it is set only around CreateProcessW,
// which passes a copy of the environment to the child.
constexpr const wchar_t *WriterVariable = L"PP_APPEND_WRITER";

// Both writers start together, so that their appends interleave.
std::wstring StartEventName(DWORD AParent) { return L"pp-append-start-" + std::to_wstring(AParent); }

// One record: the writer's tag, its number and a body long enough that
// overlapping writes garble it visibly.
std::string Record(const std::string &ATag, int AIndex)
{
  // The body letter follows the index, e.g. index 27 gives 80 'b' characters.
  return ATag + " " + std::to_string(AIndex) + " " + std::string(80, char('a' + AIndex % 26)) + "\n";
}

// Re-runs this test executable filtered to AppendFileWriter; returns the process handle, or
// nullptr if it could not start, and closes the thread handle at once.
HANDLE StartWriter(const std::wstring &AFile, const std::string &ATag)
{
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring value =
    std::wstring(ATag.begin(), ATag.end()) + L"|" + std::to_wstring(GetCurrentProcessId()) + L"|" + AFile;
  SetEnvironmentVariableW(WriterVariable, value.c_str());
  std::wstring line = L"\"" + std::wstring(self) + L"\" --gtest_filter=AppendFileWriter.*";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  const BOOL started =
    CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  SetEnvironmentVariableW(WriterVariable, nullptr);
  if (!started)
    return nullptr;
  CloseHandle(process.hThread);
  return process.hProcess;
}

} // namespace

// The child's part: runs only when started by the test below.
TEST(AppendFileWriter, AppendsItsRecords)
{
  wchar_t value[MAX_PATH * 2] = {};
  if (GetEnvironmentVariableW(WriterVariable, value, MAX_PATH * 2) == 0)
    GTEST_SKIP() << "started by TwoProcessesAppendingKeepEveryRecord only";
  const std::wstring text(value);
  const size_t bar = text.find(L'|');
  ASSERT_NE(bar, std::wstring::npos);
  const size_t bar2 = text.find(L'|', bar + 1);
  ASSERT_NE(bar2, std::wstring::npos);
  const std::string tag(text.begin(), text.begin() + std::ptrdiff_t(bar));
  // The parent's id names the start event that the parent created.
  const DWORD parent = DWORD(std::stoul(text.substr(bar + 1, bar2 - bar - 1)));
  const std::wstring path = text.substr(bar2 + 1);
  platform::TAppendFile file;
  std::u16string error;
  ASSERT_TRUE(file.Open(std::u16string(path.begin(), path.end()), error));
  HANDLE start = OpenEventW(SYNCHRONIZE, FALSE, StartEventName(parent).c_str());
  ASSERT_NE(start, nullptr);
  // The child appends only once the parent signals, waiting at most 60 seconds.
  ASSERT_EQ(WaitForSingleObject(start, 60000), WAIT_OBJECT_0);
  CloseHandle(start);
  for (int i = 0; i < RecordsPerWriter; ++i) {
    const std::string record = Record(tag, i);
    ASSERT_TRUE(file.Append(record.data(), record.size(), error)) << i;
  }
}

TEST(AppendFileWin, TwoProcessesAppendingKeepEveryRecord)
{
  const std::filesystem::path folder =
    std::filesystem::temp_directory_path() / ("pp-append-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  const std::wstring file = (folder / "shared.log").wstring();
  // Manual-reset, so one SetEvent releases both children and stays set.
  HANDLE start = CreateEventW(nullptr, TRUE, FALSE, StartEventName(GetCurrentProcessId()).c_str());
  ASSERT_NE(start, nullptr);
  HANDLE writers[2] = {StartWriter(file, "A"), StartWriter(file, "B")};
  ASSERT_NE(writers[0], nullptr);
  ASSERT_NE(writers[1], nullptr);
  // Both have opened the file once they wait for the start.
  Sleep(1500);
  SetEvent(start);
  // Both children must exit within two minutes.
  ASSERT_EQ(WaitForMultipleObjects(2, writers, TRUE, 120000), WAIT_OBJECT_0);
  for (HANDLE writer : writers) {
    // Starting at 1 makes a failed GetExitCodeProcess count as a failure.
    DWORD code = 1;
    GetExitCodeProcess(writer, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(writer);
  }
  CloseHandle(start);

  std::ifstream in(folder / "shared.log", std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  in.close();
  std::set<std::string> expected;
  for (const char *tag : {"A", "B"})
    for (int i = 0; i < RecordsPerWriter; ++i)
      expected.insert(Record(tag, i));
  std::istringstream lines(content.str());
  std::string line;
  int count = 0;
  int garbled = 0;
  while (std::getline(lines, line)) {
    ++count;
    // Each line must match a record still expected; erasing it also catches duplicates, and only
    // the first three garbled lines are reported.
    if (expected.erase(line + "\n") == 0 && ++garbled <= 3)
      ADD_FAILURE() << "a garbled line: " << line.substr(0, 60);
  }
  EXPECT_EQ(count, 2 * RecordsPerWriter);
  EXPECT_EQ(garbled, 0);
  // Anything left in expected is a record that never arrived whole.
  EXPECT_TRUE(expected.empty()) << expected.size() << " records are missing";
  std::filesystem::remove_all(folder);
}
