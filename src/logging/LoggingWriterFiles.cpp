#include "logging/LoggingWriterFiles.h"

#include "common/CommonErrors.h"
#include "common/CommonFormat.h"
#include "common/CommonText.h"
#include "platform/DebugOutput.h"
#include "platform/FatalSignals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>

using namespace Qt::StringLiterals;

TLogFileFormat IntToLogFileFormat(int AValue)
{
  return (AValue >= lffCSV && AValue <= lffJSON) ? static_cast<TLogFileFormat>(AValue) : lffCSV;
}

QString LogFileExtension(TLogFileFormat AFormat)
{
  switch (AFormat) {
  case lffCSV:
    return u".csv"_s;
  case lffJSON:
    return u".json"_s;
  default:
    return u".log"_s;
  }
}

namespace LogFileLines {

namespace {

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD. Writes into room made
// up front (at most three bytes per UTF-16 unit) instead of growing the
// string byte by byte: this runs for every field of every record.
void AppendUtf8(std::string &AOut, const QString &AText)
{
  const char16_t *p = reinterpret_cast<const char16_t *>(AText.utf16());
  const qsizetype n = AText.size();
  const size_t start = AOut.size();
  AOut.resize(start + size_t(n) * 3);
  char *out = AOut.data() + start;
  for (qsizetype i = 0; i < n; ++i) {
    char32_t c = p[i];
    if (c < 0x80) {
      *out++ = char(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF)
        c = 0x10000 + ((c - 0xD800) << 10) + (p[++i] - 0xDC00);
      else
        c = 0xFFFD;
    }
    if (c < 0x800) {
      *out++ = char(0xC0 | (c >> 6));
      *out++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out++ = char(0xE0 | (c >> 12));
      *out++ = char(0x80 | ((c >> 6) & 0x3F));
      *out++ = char(0x80 | (c & 0x3F));
    } else {
      // Two UTF-16 units made room for six bytes; four are used.
      *out++ = char(0xF0 | (c >> 18));
      *out++ = char(0x80 | ((c >> 12) & 0x3F));
      *out++ = char(0x80 | ((c >> 6) & 0x3F));
      *out++ = char(0x80 | (c & 0x3F));
    }
  }
  AOut.resize(size_t(out - AOut.data()));
}

void AppendDigits(std::string &AOut, int AValue, int AWidth)
{
  char digits[12];
  int len = 0;
  unsigned value = AValue < 0 ? 0u : unsigned(AValue);
  do {
    digits[len++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0 && len < 11);
  for (int i = len; i < AWidth; ++i)
    AOut += '0';
  while (len > 0)
    AOut += digits[--len];
}

// "yyyy-MM-dd HH:mm:ss.zzz" as TLogRecord::TimestampToString gives it, without
// going through the locale-aware formatter for every record. Records come
// in bursts within the same second: the date and time up to the seconds are
// kept from the last record (per thread) and only the milliseconds change.
void AppendTimestamp(std::string &AOut, const QDateTime &ATimestamp)
{
  if (!ATimestamp.isValid())
    return;
  thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
  thread_local std::string cachedText;
  const qint64 localMs = ATimestamp.toMSecsSinceEpoch() + qint64(ATimestamp.offsetFromUtc()) * 1000;
  const qint64 second = localMs >= 0 ? localMs / 1000 : (localMs - 999) / 1000;
  if (second != cachedSecond) {
    const QDate date = ATimestamp.date();
    const QTime time = ATimestamp.time();
    if (date.year() < 0 || date.year() > 9999) {
      const QString text = ATimestamp.toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s);
      AppendUtf8(AOut, text);
      return;
    }
    std::string text;
    AppendDigits(text, date.year(), 4);
    text += '-';
    AppendDigits(text, date.month(), 2);
    text += '-';
    AppendDigits(text, date.day(), 2);
    text += ' ';
    AppendDigits(text, time.hour(), 2);
    text += ':';
    AppendDigits(text, time.minute(), 2);
    text += ':';
    AppendDigits(text, time.second(), 2);
    text += '.';
    cachedText = std::move(text);
    cachedSecond = second;
  }
  AOut += cachedText;
  const int ms = int(localMs - second * 1000);
  AOut += char('0' + ms / 100);
  AOut += char('0' + ms / 10 % 10);
  AOut += char('0' + ms % 10);
}

void AppendLevel(std::string &AOut, TLogLevel ALevel)
{
  static const char *const Names[] = {"DEBUG", "INFO", "WARNING", "ERROR", "FATAL"};
  AOut += (ALevel >= llDebug && ALevel <= llFatal) ? Names[ALevel] : "UNKNOWN";
}

// Text of a one-line record: escaped only when something would break the line.
void AppendLineText(std::string &AOut, const QString &AText)
{
  AppendUtf8(AOut, NeedsLogLineEscape(AText) ? EscapeLogLineText(AText) : AText);
}

// CsvCell (TCsvQuoting::Always) straight into UTF-8, for the writer's hot path.
void AppendCsvField(std::string &AOut, const QString &AText)
{
  AOut += '"';
  if (IsCsvFormulaStart(AText))
    AOut += '\'';
  const size_t start = AOut.size();
  AppendUtf8(AOut, AText);
  if (AOut.find('"', start) != std::string::npos) {
    std::string field = AOut.substr(start);
    AOut.resize(start);
    for (char c : field) {
      if (c == '"')
        AOut += '"';
      AOut += c;
    }
  }
  AOut += '"';
}

void AppendJsonString(std::string &AOut, const QString &AText)
{
  static const char Hex[] = "0123456789ABCDEF";
  AOut += '"';
  const char16_t *p = reinterpret_cast<const char16_t *>(AText.utf16());
  const qsizetype n = AText.size();
  for (qsizetype i = 0; i < n; ++i) {
    char16_t c = p[i];
    switch (c) {
    case u'"':
      AOut += "\\\"";
      continue;
    case u'\\':
      AOut += "\\\\";
      continue;
    case u'\b':
      AOut += "\\b";
      continue;
    case u'\t':
      AOut += "\\t";
      continue;
    case u'\n':
      AOut += "\\n";
      continue;
    case u'\f':
      AOut += "\\f";
      continue;
    case u'\r':
      AOut += "\\r";
      continue;
    default:
      break;
    }
    if (c >= 32 && c <= 127) {
      AOut += char(c);
      continue;
    }
    // A surrogate is kept only as part of a pair, so every line decodes.
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
        for (char16_t unit : {c, p[++i]}) {
          AOut += "\\u";
          for (int shift = 12; shift >= 0; shift -= 4)
            AOut += Hex[(unit >> shift) & 0xF];
        }
        continue;
      }
      c = 0xFFFD;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AOut += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
      AOut += Hex[(c >> shift) & 0xF];
  }
  AOut += '"';
}

} // namespace

void AppendCSV(std::string &AOut, const TLogRecord &ARecord)
{
  AOut += '"';
  AppendTimestamp(AOut, ARecord.FTimestamp);
  AOut += "\",\"";
  AppendLevel(AOut, ARecord.FLevel);
  AOut += "\",";
  AppendCsvField(AOut, ARecord.FCategory);
  AOut += ',';
  AppendCsvField(AOut, ARecord.FMessage);
  AOut += "\r\n";
}

void AppendText(std::string &AOut, const TLogRecord &ARecord)
{
  AOut += '[';
  AppendTimestamp(AOut, ARecord.FTimestamp);
  AOut += "] [";
  AppendLevel(AOut, ARecord.FLevel);
  AOut += "] [";
  AppendLineText(AOut, ARecord.FCategory);
  AOut += "] ";
  AppendLineText(AOut, ARecord.FMessage);
  if (!ARecord.FData.empty()) {
    AOut += " {";
    for (size_t i = 0; i < ARecord.FData.size(); ++i) {
      if (i > 0)
        AOut += ", ";
      AppendLineText(AOut, ARecord.FData[i].first);
      AOut += '=';
      AppendLineText(AOut, ARecord.FData[i].second);
    }
    AOut += '}';
  }
  AOut += "\r\n";
}

void AppendJSON(std::string &AOut, const TLogRecord &ARecord)
{
  AOut += "{\"timestamp\":\"";
  AppendTimestamp(AOut, ARecord.FTimestamp);
  AOut += "\",\"level\":\"";
  AppendLevel(AOut, ARecord.FLevel);
  AOut += "\",\"category\":";
  AppendJsonString(AOut, ARecord.FCategory);
  AOut += ",\"message\":";
  AppendJsonString(AOut, ARecord.FMessage);
  if (!ARecord.FData.empty()) {
    // A key given twice keeps its first place and its last value, as the
    // record's own JSON form does.
    std::vector<TLogDataPair> data;
    for (const auto &pair : ARecord.FData) {
      auto it = std::find_if(data.begin(), data.end(), [&](const TLogDataPair &p) { return p.first == pair.first; });
      if (it != data.end())
        it->second = pair.second;
      else
        data.push_back(pair);
    }
    AOut += ",\"data\":{";
    for (size_t i = 0; i < data.size(); ++i) {
      if (i > 0)
        AOut += ',';
      AppendJsonString(AOut, data[i].first);
      AOut += ':';
      AppendJsonString(AOut, data[i].second);
    }
    AOut += '}';
  }
  AOut += "}\r\n";
}

void Append(std::string &AOut, TLogFileFormat AFormat, const TLogRecord &ARecord)
{
  switch (AFormat) {
  case lffCSV:
    AppendCSV(AOut, ARecord);
    break;
  case lffJSON:
    AppendJSON(AOut, ARecord);
    break;
  default:
    AppendText(AOut, ARecord);
    break;
  }
}

} // namespace LogFileLines

namespace {

void DebugOutput(const QString &AText) { platform::WriteDebugOutput(AText.toStdU16String()); }

QString DateStamp(const QDateTime &ATime)
{
  const QDate date = ATime.date();
  return QString::asprintf("%04d%02d%02d", date.year(), date.month(), date.day());
}

} // namespace

TFileLogWriter::TFileLogWriter(const QString &ALogPath, int AMaxFileSizeMB, int AMaxFiles, const QString &AFilePrefix,
                               TLogFileFormat AFileFormat, TLogClock AClock)
  : FLogPath(QDir::fromNativeSeparators(ALogPath)),
    FMaxFileSize(std::int64_t(std::clamp(AMaxFileSizeMB, FileSizeMBMin, FileSizeMBMax)) * 1048576),
    FMaxFiles(std::clamp(AMaxFiles, FilesMin, FilesMax)), FFilePrefix(AFilePrefix), FFileFormat(AFileFormat),
    FClock(AClock ? std::move(AClock) : TLogClock([] { return QDateTime::currentDateTime(); }))
{
  if (!FLogPath.endsWith(u'/'))
    FLogPath += u'/';
  const std::filesystem::path folder(FLogPath.toStdU16String());
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder))
      throw std::runtime_error(Format(u"Couldn't create log folder \"%s\": %s"_s, FLogPath,
                                      error ? QString::fromStdString(error.message()) : u"Not a directory"_s)
                                 .toStdString());
    // A folder made for the log is the user's own: the log may hold names of
    // computers and users.
    QFile::setPermissions(FLogPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  // Whoever else may write in the folder could put a link where the next
  // file goes or swap a file under us.
  const std::u16string problem = platform::OthersCanWriteProblem(FLogPath.toStdU16String());
  if (!problem.empty())
    throw std::runtime_error(
      Format(u"The log folder \"%s\" is not safe: %s"_s, FLogPath, QString::fromStdU16String(problem)).toStdString());
}

TFileLogWriter::~TFileLogWriter() { platform::RemoveCrashLogFile(FCrashSlot); }

void TFileLogWriter::KeepForCrash(platform::TAppendFile AFile)
{
  // The handler is pointed at the new file before the old one closes.
  const int previous = FCrashSlot;
  const platform::TCrashLineFormat format = FFileFormat == lffCSV    ? platform::TCrashLineFormat::CSV
                                            : FFileFormat == lffJSON ? platform::TCrashLineFormat::JSON
                                                                     : platform::TCrashLineFormat::Text;
  FCrashSlot = platform::AddCrashLogFile(AFile.Descriptor(), format, FClock().offsetFromUtc());
  platform::RemoveCrashLogFile(previous);
  FCrashFile = std::move(AFile);
}

QString TFileLogWriter::FileName(const QString &ADateStamp, int ARotation) const
{
  if (ARotation > 0)
    return FFilePrefix + u'_' + ADateStamp + u'_' + QString::number(ARotation) + LogFileExtension(FFileFormat);
  return FFilePrefix + u'_' + ADateStamp + LogFileExtension(FFileFormat);
}

bool TFileLogWriter::IsOwnFile(const QString &AFileName) const
{
  // Only names this writer makes, prefix_YYYYMMDD[_N].ext: a user's
  // "log_notes.csv" in the same folder stays. Matched by hand, not with a
  // regular expression: this runs on the logger's own thread, and the
  // pattern engine's per-thread stack is torn down badly at that thread's
  // end in the Windows build.
  const QString extension = LogFileExtension(FFileFormat);
  const QString head = FFilePrefix + u'_';
  if (!AFileName.startsWith(head) || !AFileName.endsWith(extension))
    return false;
  const QStringView middle = QStringView(AFileName).mid(head.size(), AFileName.size() - head.size() - extension.size());
  const auto allDigits = [](QStringView AText) {
    return !AText.isEmpty() && std::all_of(AText.begin(), AText.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
  };
  if (middle.size() < 8 || !allDigits(middle.first(8)))
    return false;
  const QStringView rest = middle.mid(8);
  return rest.isEmpty() || (rest.startsWith(u'_') && allDigits(rest.mid(1)));
}

void TFileLogWriter::Write(std::span<const TLogRecord> ARecords)
{
  if (FStopped.load() || ARecords.empty())
    return;
  std::lock_guard lock(FLock);

  const QString dateStamp = DateStamp(FClock());
  FCurrentDateStamp = dateStamp;
  FCurrentFile = FLogPath + FileName(dateStamp, 0);

  platform::TAppendFile file;
  std::u16string error;
  if (!file.Open(FCurrentFile.toStdU16String(), error))
    throw std::runtime_error(
      Format(u"Couldn't open log file \"%s\": %s"_s, FCurrentFile, QString::fromStdU16String(error)).toStdString());
  const std::int64_t sizeBefore = std::max<std::int64_t>(file.Size(), 0);
  const bool existed = sizeBefore > 0;

  FBuffer.clear();
  if (sizeBefore == 0) {
    FBuffer += "\xEF\xBB\xBF";
    if (FFileFormat == lffCSV)
      FBuffer += "Timestamp,Level,Category,Message\r\n";
  } else if (!file.EndsWithLineBreak()) {
    // An earlier run stopped in the middle of a record: end that line so
    // that ours starts on its own.
    FBuffer += "\r\n";
  }
  for (const TLogRecord &record : ARecords)
    LogFileLines::Append(FBuffer, FFileFormat, record);

  const bool written = file.Append(FBuffer.data(), FBuffer.size(), error);
  // One very large batch should not pin its buffer for the rest of the run.
  if (FBuffer.capacity() > 1 << 20)
    std::string().swap(FBuffer);

  const std::int64_t sizeAfter = file.Size();
  if (sizeAfter >= 0) {
    FCurrentFileSize = sizeAfter;
    if (FCurrentFileSize > sizeBefore)
      FTotalBytesWritten += FCurrentFileSize - sizeBefore;
  }
  KeepForCrash(std::move(file));
  if (!written)
    throw std::runtime_error(
      Format(u"Couldn't write log file \"%s\": %s"_s, FCurrentFile, QString::fromStdU16String(error)).toStdString());

  if (FCurrentFileSize >= FMaxFileSize)
    Rotate();
  else if (!existed)
    // A new day's file (or the fresh file after a rotation) is one more file:
    // keep the count within the limit now, not only at the next rotation.
    CleanupOldFiles();
}

void TFileLogWriter::Rotate()
{
  // The rotated file keeps the day of its records even when the rotation
  // happens after midnight.
  const QString dateStamp = FCurrentDateStamp;
  // The crash line belongs in the next file, not the rotated one.
  platform::RemoveCrashLogFile(FCrashSlot);
  FCrashSlot = -1;
  FCrashFile.Close();
  QString target;
  for (int n = 1;; ++n) {
    target = FLogPath + FileName(dateStamp, n);
    if (!QFileInfo::exists(target))
      break;
  }
  if (QFileInfo::exists(FCurrentFile)) {
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(FCurrentFile.toStdU16String()),
                            std::filesystem::path(target.toStdU16String()), error);
    if (error)
      DebugOutput(u"Failed to rotate log file: "_s + QString::fromStdString(error.message()));
    else
      FCurrentFileSize = 0;
  }
  CleanupOldFiles();
}

void TFileLogWriter::CleanupOldFiles()
{
  try {
    struct TFile
    {
      QString Path;
      QDateTime Modified;
    };
    std::vector<TFile> files;
    const QFileInfoList entries =
      QDir(FLogPath).entryInfoList({u"*"_s + LogFileExtension(FFileFormat)}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
      if (!IsOwnFile(entry.fileName()))
        continue;
      const QDateTime modified = entry.lastModified();
      if (!modified.isValid()) {
        DebugOutput(u"Log file cleanup error: no last-write time for "_s + entry.fileName());
        continue;
      }
      files.push_back({entry.absoluteFilePath(), modified});
    }
    if (files.size() <= size_t(FMaxFiles))
      return;
    std::sort(files.begin(), files.end(), [](const TFile &A, const TFile &B) { return A.Modified < B.Modified; });
    const QString current = QFileInfo(FCurrentFile).absoluteFilePath();
    size_t excess = files.size() - size_t(FMaxFiles);
    for (const TFile &file : files) {
      if (excess == 0)
        break;
      // The file being written is never a candidate, whatever its time says.
      if (file.Path == current)
        continue;
      if (QFile::remove(file.Path))
        --excess;
      else
        DebugOutput(u"Failed to delete log file: "_s + file.Path);
    }
  } catch (const std::exception &e) {
    DebugOutput(u"Failed to cleanup old log files: "_s + ExceptionMessage(e));
  }
}

QString TFileLogWriter::FilePrefix()
{
  std::lock_guard lock(FLock);
  return FFilePrefix;
}

void TFileLogWriter::SetFilePrefix(const QString &AValue)
{
  std::lock_guard lock(FLock);
  FFilePrefix = AValue;
}

TLogFileFormat TFileLogWriter::FileFormat()
{
  std::lock_guard lock(FLock);
  return FFileFormat;
}

void TFileLogWriter::SetFileFormat(TLogFileFormat AValue)
{
  std::lock_guard lock(FLock);
  FFileFormat = AValue;
}

std::int64_t TFileLogWriter::MaxFileSize()
{
  std::lock_guard lock(FLock);
  return FMaxFileSize;
}

void TFileLogWriter::SetMaxFileSize(std::int64_t AValue)
{
  std::lock_guard lock(FLock);
  FMaxFileSize = std::max<std::int64_t>(AValue, 1);
}

int TFileLogWriter::MaxFiles()
{
  std::lock_guard lock(FLock);
  return FMaxFiles;
}

void TFileLogWriter::SetMaxFiles(int AValue)
{
  std::lock_guard lock(FLock);
  FMaxFiles = std::clamp(AValue, FilesMin, FilesMax);
}

std::int64_t TFileLogWriter::CurrentFileSize()
{
  std::lock_guard lock(FLock);
  return FCurrentFileSize;
}

std::int64_t TFileLogWriter::TotalBytesWritten()
{
  std::lock_guard lock(FLock);
  return FTotalBytesWritten;
}

std::int64_t TFileLogWriter::GetCurrentFileSize()
{
  std::lock_guard lock(FLock);
  if (FCurrentFile.isEmpty())
    return 0;
  const QFileInfo info(FCurrentFile);
  return info.exists() ? info.size() : 0;
}

QString TFileLogWriter::GetCurrentFilePath()
{
  std::lock_guard lock(FLock);
  return FCurrentFile;
}

int TFileLogWriter::GetLogFileCount()
{
  std::lock_guard lock(FLock);
  int count = 0;
  for (const QString &name : QDir(FLogPath).entryList({u"*"_s + LogFileExtension(FFileFormat)}, QDir::Files))
    if (IsOwnFile(name))
      ++count;
  return count;
}
