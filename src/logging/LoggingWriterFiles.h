#pragma once

#include "logging/LoggingWriter.h"
#include "platform/FileAccess.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

// Log file formats, stored as their ordinals.
enum TLogFileFormat : int
{
  lffCSV = 0,
  lffText = 1,
  lffJSON = 2
};

TLogFileFormat IntToLogFileFormat(int AValue);
// ".csv", ".log", ".json" (".log" for an unknown ordinal).
QString LogFileExtension(TLogFileFormat AFormat);

// The local time the writer names its files by; replaceable for tests.
using TLogClock = std::function<QDateTime()>;

// The lines a file writer writes, in UTF-8, each ending with CR LF.
namespace LogFileLines {
void AppendCSV(std::string &AOut, const TLogRecord &ARecord);
void AppendText(std::string &AOut, const TLogRecord &ARecord);
// One compact JSON object; every character outside printable ASCII is
// escaped, so the line is plain ASCII.
void AppendJSON(std::string &AOut, const TLogRecord &ARecord);
void Append(std::string &AOut, TLogFileFormat AFormat, const TLogRecord &ARecord);
} // namespace LogFileLines

// Writes records into daily files "<prefix>_<yyyymmdd><ext>" in one folder,
// renames a file that reached the size limit to "<prefix>_<yyyymmdd>_<n><ext>"
// and deletes the oldest of its own files beyond the count limit. Each batch
// opens the file anew (never through a symbolic link) and appends whole
// records only: a write the disk cannot take is cut back, and a file left
// without a final line break gets one before the next record. The file of
// the last batch stays open for the fatal-signal handler's FATAL line.
class TFileLogWriter : public TLogWriter
{
public:
  // The limits are kept within these ranges.
  static constexpr int FileSizeMBMin = 1;
  static constexpr int FileSizeMBMax = 1000;
  static constexpr int FilesMin = 1;
  static constexpr int FilesMax = 100;

  // Creates the folder (and its parents) when missing; raises
  // std::runtime_error with the system's text when that fails, and when
  // other users can write in the folder (they could plant or read links).
  TFileLogWriter(const QString &ALogPath, int AMaxFileSizeMB, int AMaxFiles, const QString &AFilePrefix,
                 TLogFileFormat AFileFormat, TLogClock AClock = {});
  ~TFileLogWriter() override;

  using TLogWriter::Write;
  void Write(std::span<const TLogRecord> ARecords) override;

  QString LogPath() const { return FLogPath; }
  QString FilePrefix();
  void SetFilePrefix(const QString &AValue);
  TLogFileFormat FileFormat();
  void SetFileFormat(TLogFileFormat AValue);
  std::int64_t MaxFileSize();
  void SetMaxFileSize(std::int64_t AValue);
  int MaxFiles();
  void SetMaxFiles(int AValue);
  std::int64_t CurrentFileSize();
  std::int64_t TotalBytesWritten();

  // Size on disk of the file of the last write (0 when there is none).
  std::int64_t GetCurrentFileSize();
  QString GetCurrentFilePath();
  // Files in the folder that this writer would name (any day, any rotation).
  int GetLogFileCount();
  void FlushBuffer() {}

private:
  QString FileName(const QString &ADateStamp, int ARotation) const;
  bool IsOwnFile(const QString &AFileName) const;
  void Rotate();
  void CleanupOldFiles();
  void KeepForCrash(platform::TAppendFile AFile);

  QString FLogPath; // ends with "/"
  std::int64_t FMaxFileSize;
  int FMaxFiles;
  QString FCurrentFile;
  QString FCurrentDateStamp; // the day of FCurrentFile's records
  QString FFilePrefix;
  TLogFileFormat FFileFormat;
  std::int64_t FCurrentFileSize = 0;
  std::int64_t FTotalBytesWritten = 0;
  TLogClock FClock;
  std::string FBuffer; // reused between batches
  platform::TAppendFile FCrashFile; // the file of the last batch
  int FCrashSlot = -1;
};
