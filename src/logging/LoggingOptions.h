#pragma once

#include "common/CommonOptionTable.h"
#include "logging/LoggingRecord.h"
#include "logging/LoggingWriter.h"
#include "logging/LoggingWriterFiles.h"

#include <QString>
#include <QStringList>

#include <vector>

class ISettingsStorage;

// The logging settings (section "Logging" of the options file), copied by value.
struct TLoggingOptions
{
  static constexpr int FileMaxSizeMBMin = TFileLogWriter::FileSizeMBMin;
  static constexpr int FileMaxSizeMBMax = TFileLogWriter::FileSizeMBMax;
  static constexpr int FileMaxFilesMin = TFileLogWriter::FilesMin;
  static constexpr int FileMaxFilesMax = TFileLogWriter::FilesMax;

  TLogLevel MinLevel = llInfo;
  bool FileEnabled = false;
  TLogLevel FileMinLevel = llError;
  // Empty means the default folder (GetDefaultLogPath), which follows the
  // data directory.
  QString FilePath;
  TLogFileFormat FileFormat = lffCSV;
  QString FilePrefix = QStringLiteral("log");
  int FileMaxSizeMB = 10;
  int FileMaxFiles = 10;

  static const TOptionTable<TLoggingOptions> &OptionTable();
  void SetDefaults() { *this = TLoggingOptions(); }
  // Section "Logging" of the options file; loaded values are clamped.
  void LoadFromStorage(const ISettingsStorage &AStorage);
  void SaveToStorage(ISettingsStorage &AStorage) const;

  // The data directory's "Logs" folder (the home folder's before one is set).
  // Logging does not look the data directory up: start-up passes it in.
  static void SetDataFolder(const QString &AFolder);
  static QString GetDefaultLogPath();
  // A prefix is one plain file-name part: not empty, no separators, no "..",
  // no control characters, no characters that Windows refuses in names.
  static bool IsValidFilePrefix(const QString &APrefix);

  // Brings every field into its range (levels and format to known values,
  // sizes into their limits, an unusable prefix back to "log", path and
  // prefix trimmed); returns one line per correction made.
  QStringList Clamp();
  // Checks the values as the preferences card shows them; false with an
  // English message for the first one out of range (logging sits below the
  // translations).
  bool Validate(QString &AErrorMessage) const;

  // The writers these options ask for: none when file logging is off, else
  // one filtered file writer. A chosen folder that cannot be created gives
  // way to the default one; when neither can be used there is none. Both
  // are logged.
  std::vector<ILogWriterPtr> CreateWriters(TLogClock AClock = {}) const;
  // Sets the logger's level and replaces its file writer with a new one.
  void ApplyToLogger() const;

  bool operator==(const TLoggingOptions &) const = default;
};
