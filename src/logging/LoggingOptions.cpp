/*
 * Keeps the logging options in range and turns them into writers. Clamp corrects values in place
 * and returns one message per correction, while Validate changes nothing and reports only the
 * first problem. CreateWriters builds a file writer wrapped in a level filter from a clamped copy,
 * falling back from the chosen folder to the default one. ApplyToLogger sets the level, removes
 * the old file writers and adds the new ones. The data folder is process-wide state guarded by its
 * own mutex.
 */
#include "logging/LoggingOptions.h"

#include "common/CommonErrors.h"
#include "common/CommonFormat.h"
#include "common/CommonText.h"
#include "logging/LoggingLogger.h"
#include "logging/LoggingWriterFilter.h"

#include <QDir>

#include <algorithm>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {
std::mutex GDefaultLogFolderLock;
QString GDataFolder; // guarded by GDefaultLogFolderLock
} // namespace

void TLoggingOptions::SetDataFolder(const QString &AFolder)
{
  std::lock_guard lock(GDefaultLogFolderLock);
  GDataFolder = AFolder;
}

QString TLoggingOptions::GetDefaultLogPath()
{
  QString base;
  {
    std::lock_guard lock(GDefaultLogFolderLock);
    base = GDataFolder;
  }
  // Trailing separators go but one character stays, so "/" is kept; e.g. "C:/Data//" becomes
  // "C:/Data" and the result "C:/Data/Logs".
  while (base.size() > 1 && (base.endsWith(u'/') || base.endsWith(u'\\')))
    base.chop(1);
  if (base.isEmpty())
    base = QDir::homePath();
  return base + u"/Logs"_s;
}

bool TLoggingOptions::IsValidFilePrefix(const QString &APrefix)
{
  // Any ".." inside is refused, so "a..b" fails as well as "..".
  if (APrefix.isEmpty() || APrefix.size() > 64 || APrefix.contains(u".."_s))
    return false;
  for (QChar c : APrefix)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || QStringView(u"/\\:*?\"<>|").contains(c))
      return false;
  return true;
}

QStringList TLoggingOptions::Clamp()
{
  QStringList corrections;
  // Levels, format and sizes as the table allows them.
  for (const TOptionCorrection &c : OptionTable().Clamp(*this))
    corrections << Format(u"%s %d is out of range; using %d"_s, c.Key, c.From, c.To);
  // Trimmed before the check, so " app " becomes "app" and passes.
  FilePath = Trim(FilePath);
  FilePrefix = Trim(FilePrefix);
  if (!IsValidFilePrefix(FilePrefix)) {
    corrections << Format(u"FilePrefix \"%s\" is not a plain file name part; using \"log\""_s, FilePrefix);
    FilePrefix = u"log"_s;
  }
  return corrections;
}

bool TLoggingOptions::Validate(QString &AErrorMessage) const
{
  AErrorMessage.clear();
  if (!FileEnabled)
    return true;
  // Checks run only while file logging is on; the first failing one sets the message.
  if (FileMaxSizeMB < FileMaxSizeMBMin || FileMaxSizeMB > FileMaxSizeMBMax) {
    AErrorMessage = Format(u"The maximum file size must be between %d and %d MB"_s, FileMaxSizeMBMin, FileMaxSizeMBMax);
    return false;
  }
  if (FileMaxFiles < FileMaxFilesMin || FileMaxFiles > FileMaxFilesMax) {
    AErrorMessage = Format(u"The number of log files must be between %d and %d"_s, FileMaxFilesMin, FileMaxFilesMax);
    return false;
  }
  // Trimmed as Clamp does, so surrounding spaces alone do not fail.
  if (!IsValidFilePrefix(Trim(FilePrefix))) {
    AErrorMessage = u"The file name prefix must not be empty and must not contain path separators, \"..\" or "
                    u"control characters"_s;
    return false;
  }
  return true;
}

std::vector<ILogWriterPtr> TLoggingOptions::CreateWriters(TLogClock AClock) const
{
  if (!FileEnabled)
    return {};
  // A copy, because this method is const and Clamp changes its object; the corrections are logged
  // as warnings.
  TLoggingOptions options = *this;
  for (const QString &correction : options.Clamp())
    LogWarning(u"Logging"_s, u"%s"_s, correction);
  const QString folder = options.FilePath.isEmpty() ? GetDefaultLogPath() : options.FilePath;
  auto create = [&options, &AClock](const QString &AFolder) -> std::vector<ILogWriterPtr> {
    auto fileWriter = std::make_shared<TFileLogWriter>(AFolder, options.FileMaxSizeMB, options.FileMaxFiles,
                                                       options.FilePrefix, options.FileFormat, AClock);
    return {std::make_shared<TFilteredLogWriter>(fileWriter, options.FileMinLevel)};
  };
  QString problem;
  try {
    // Only std::exception is caught; its message is kept for the later warning or error.
    return create(folder);
  } catch (const std::exception &e) {
    problem = ExceptionMessage(e);
  }
  // A folder of the user's choice that cannot be used (a share not mounted)
  // gives way to the data directory's own.
  const QString fallback = GetDefaultLogPath();
  // Retried only for a chosen folder that differs from the default after cleanPath; "/x/Logs/" and
  // "/x/Logs" count as the same.
  if (!options.FilePath.isEmpty() && QDir::cleanPath(fallback) != QDir::cleanPath(folder)) {
    try {
      std::vector<ILogWriterPtr> writers = create(fallback);
      LogWarning(u"Logging"_s, u"The log folder can't be used, the log is written to %s instead: %s"_s,
                 QDir::toNativeSeparators(fallback), problem);
      return writers;
    } catch (const std::exception &e) {
      problem += u"; "_s + ExceptionMessage(e);
    }
  }
  // The program runs on without a log file rather than failing to start.
  LogError(u"Logging"_s, u"Log file writing is off: %s"_s, problem);
  return {};
}

void TLoggingOptions::ApplyToLogger() const
{
  TLogger *logger = GlobalLogger();
  if (!logger)
    return;
  logger->SetMinLevel(IntToLogLevel(MinLevel));
  // The old file writer stops before the new one starts.
  logger->RemoveWritersByClass<TFilteredLogWriter>();
  logger->RemoveWritersByClass<TFileLogWriter>();
  // An empty list, when file logging is off or failed, leaves the logger with no file writer.
  logger->AddWriters(CreateWriters());
}
