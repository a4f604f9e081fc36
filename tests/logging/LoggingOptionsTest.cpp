/*
 * Checks TLoggingOptions defaults, Clamp's ranges and prefix cleaning, Validate, which only checks
 * while file logging is on, and the default log folder derived from the data folder. It then
 * drives TLoggingManager::ApplyOptions against the global logger: a file writer is replaced rather
 * than stacked, the file keeps its own minimum level, and an unusable folder falls back to the
 * data folder's Logs or turns file logging off.
 */
#include "logging/LoggingLogger.h"
#include "logging/LoggingManager.h"
#include "logging/LoggingOptions.h"
#include "logging/LoggingWriterFilter.h"
#include "support/QtPrinters.h"
#include "support/RecordingLogWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Defaults are already inside every range, so Clamp finds nothing to report.
TEST(LoggingOptions, DefaultsAndClamping)
{
  TLoggingOptions options;
  EXPECT_EQ(options.MinLevel, llInfo);
  EXPECT_FALSE(options.FileEnabled);
  EXPECT_EQ(options.FileMinLevel, llError);
  EXPECT_EQ(options.FileFormat, lffCSV);
  EXPECT_EQ(options.FilePrefix, u"log"_s);
  EXPECT_EQ(options.FileMaxSizeMB, 10);
  EXPECT_EQ(options.FileMaxFiles, 10);
  EXPECT_TRUE(options.Clamp().isEmpty());

  // Size is held to 1..1000 MB and files to 1..100. A prefix is trimmed, and one with a slash,
  // backslash, "..", tab, colon or nothing left reverts to "log". Dots and hyphens stay.
  const struct
  {
    int SizeMB, Files;
    QString Prefix;
    int ExpectedSizeMB, ExpectedFiles;
    QString ExpectedPrefix;
  } cases[] = {
    {0, 0, u"log"_s, 1, 1, u"log"_s},
    {1000, 100, u" app "_s, 1000, 100, u"app"_s},
    {1001, 101, u"../x"_s, 1000, 100, u"log"_s},
    {-5, -5, u"a/b"_s, 1, 1, u"log"_s},
    {5, 5, u"a\\b"_s, 5, 5, u"log"_s},
    {5, 5, u"a\tb"_s, 5, 5, u"log"_s},
    {5, 5, u"C:x"_s, 5, 5, u"log"_s},
    {5, 5, u""_s, 5, 5, u"log"_s},
    {5, 5, u"pigeon-post.v2"_s, 5, 5, u"pigeon-post.v2"_s},
  };
  for (const auto &c : cases) {
    options.FileMaxSizeMB = c.SizeMB;
    options.FileMaxFiles = c.Files;
    options.FilePrefix = c.Prefix;
    options.Clamp();
    EXPECT_EQ(options.FileMaxSizeMB, c.ExpectedSizeMB);
    EXPECT_EQ(options.FileMaxFiles, c.ExpectedFiles);
    EXPECT_EQ(options.FilePrefix, c.ExpectedPrefix) << c.Prefix.toStdString();
  }
  // Enum values outside their range are reset: the format to CSV and a level of -1 to llDebug.
  options.FileFormat = static_cast<TLogFileFormat>(5);
  options.MinLevel = static_cast<TLogLevel>(-1);
  options.Clamp();
  EXPECT_EQ(options.FileFormat, lffCSV);
  EXPECT_EQ(options.MinLevel, llDebug);
}

// A bad prefix passes while FileEnabled is false. Once it is true, each range gets its own
// message, and a pass clears the message.
TEST(LoggingOptions, ValidateChecksOnlyWhileFileLoggingIsOn)
{
  TLoggingOptions options;
  options.FilePrefix = u"a/b"_s;
  QString message;
  EXPECT_TRUE(options.Validate(message));
  options.FileEnabled = true;
  EXPECT_FALSE(options.Validate(message));
  EXPECT_TRUE(message.contains(u"prefix"_s));
  options.FilePrefix = u"log"_s;
  options.FileMaxFiles = 0;
  EXPECT_FALSE(options.Validate(message));
  EXPECT_EQ(message, u"The number of log files must be between 1 and 100"_s);
  options.FileMaxFiles = 3;
  options.FileMaxSizeMB = 1001;
  EXPECT_FALSE(options.Validate(message));
  EXPECT_EQ(message, u"The maximum file size must be between 1 and 1000 MB"_s);
  options.FileMaxSizeMB = 1000;
  EXPECT_TRUE(options.Validate(message));
  EXPECT_TRUE(message.isEmpty());
}

// The data folder is static state; the trailing slash is kept, so "Logs" is appended directly, and
// an empty folder falls back to the home directory. The reset keeps later tests off the custom
// folder.
TEST(LoggingOptions, DefaultLogFolderFollowsTheDataFolderPassedIn)
{
  TLoggingOptions::SetDataFolder(u"/srv/pp/data/"_s);
  EXPECT_EQ(TLoggingOptions::GetDefaultLogPath(), u"/srv/pp/data/Logs"_s);
  TLoggingOptions::SetDataFolder({});
  EXPECT_EQ(TLoggingOptions::GetDefaultLogPath(), QDir::homePath() + u"/Logs"_s);
}

TEST(LoggingManager, ApplyingReplacesTheFileWriterAndABadFolderFallsBack)
{
  QTemporaryDir dir;
  TLogger *logger = GlobalLogger();
  ASSERT_NE(logger, nullptr);
  const TLogLevel savedLevel = logger->GetMinLevel();
  auto recorder = std::make_shared<TRecordingLogWriter>();
  logger->AddWriter(recorder);
  // Counts writers other than the recorder by taking it out for the count and putting it back.
  const auto fileWriters = [&] {
    logger->RemoveWriter(recorder);
    const size_t count = logger->WriterCount();
    logger->AddWriter(recorder);
    return count;
  };
  const size_t before = fileWriters();

  TLoggingManager *manager = TLoggingManager::GetInstance();
  TLoggingOptions options = manager->Options();
  options.FileEnabled = true;
  options.MinLevel = llDebug;
  options.FileMinLevel = llWarning;
  options.FilePath = dir.filePath(u"Logs"_s);
  options.FilePrefix = u"app"_s;
  options.FileMaxFiles = 500;
  // 500 files are clamped to 100 on apply. Applying the same options again must still leave one
  // file writer more than before.
  manager->ApplyOptions(options);
  EXPECT_EQ(manager->Options().FileMaxFiles, 100);
  EXPECT_EQ(logger->GetMinLevel(), llDebug);
  manager->ApplyOptions(manager->Options());
  EXPECT_EQ(fileWriters(), before + 1);

  // The logger passes Debug and up, but the file only takes Warning and up, so only the second
  // line may reach it. The file name follows the prefix and the default CSV format.
  LogInfo(u"Test"_s, u"below the file's level"_s);
  LogWarning(u"Test"_s, u"into the file"_s);
  ASSERT_TRUE(logger->WaitUntilIdle(5000));
  const QStringList files = QDir(dir.filePath(u"Logs"_s)).entryList({u"app_*.csv"_s}, QDir::Files);
  ASSERT_EQ(files.size(), 1);
  QFile file(dir.filePath(u"Logs/"_s + files[0]));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray content = file.readAll();
  EXPECT_TRUE(content.contains("into the file"));
  EXPECT_FALSE(content.contains("below the file's level"));

  // A chosen folder that cannot be made gives way to the data directory's
  // "Logs"; when that cannot be made either, the program runs on without a
  // file writer. Both are logged.
  QFile blocker(dir.filePath(u"blocker"_s));
  // A regular file named "blocker" means no folder can be created beneath it.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  options.FilePath = dir.filePath(u"blocker/Logs"_s);
  const auto reported = [&](TLogLevel ALevel, const QString &AStart) {
    EXPECT_TRUE(logger->WaitUntilIdle(5000));
    for (const TLogRecord &record : recorder->Records())
      if (record.FLevel == ALevel && record.FCategory == u"Logging"_s && record.FMessage.startsWith(AStart))
        return true;
    return false;
  };
  TLoggingOptions::SetDataFolder(dir.filePath(u"data/"_s));
  manager->ApplyOptions(options);
  EXPECT_EQ(fileWriters(), before + 1);
  EXPECT_TRUE(QDir(dir.filePath(u"data/Logs"_s)).exists());
  EXPECT_TRUE(reported(llWarning, u"The log folder can't be used, the log is written to "_s +
                                    QDir::toNativeSeparators(dir.filePath(u"data/Logs"_s)) + u" instead: "_s));
  // The data folder now also lies under the blocker, so the fallback fails too, the file writer
  // goes away and an error is logged.
  TLoggingOptions::SetDataFolder(dir.filePath(u"blocker/data/"_s));
  manager->ApplyOptions(options);
  EXPECT_EQ(fileWriters(), before);
  EXPECT_TRUE(reported(llError, u"Log file writing is off: Couldn't create log folder"_s));
  TLoggingOptions::SetDataFolder({});

  // Default options, a released manager and the saved level put the shared global state back for
  // other tests.
  manager->ApplyOptions(TLoggingOptions());
  EXPECT_EQ(fileWriters(), before);
  logger->RemoveWriter(recorder);
  TLoggingManager::ReleaseInstance();
  logger->SetMinLevel(savedLevel);
}
