/*
 * Exercises TIniSettingsStorage on a file path, where writes stay in memory and reach disk only on
 * Flush. Python's configparser, through ReadWithConfigParser, reads the flushed file back. The
 * tests cover line breaks in values stored as {ENTER}, floats and dates written without the
 * locale, flushes that skip a file already holding the same content, damaged files kept as
 * ".corrupt-" copies, and unreadable paths that are never written. Log checks add a
 * TRecordingLogWriter to GlobalLogger, wait until the logger is idle, remove the writer, then scan
 * its records.
 */
#include "common/CommonIniSettingsStorage.h"
#include "common/CommonSettingsManager.h"
#include "logging/LoggingLogger.h"

#include "support/IniFiles.h"
#include "support/QtPrinters.h"
#include "support/RecordingLogWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#include "support/PosixFiles.h"

using namespace Qt::StringLiterals;

namespace {
const QString Defaults = u"Defaults"_s;
} // namespace

TEST(IniSettingsStorage, OutsideValuesCannotAddKeysAndFloatsAreLocaleFree)
{
  QTemporaryDir dir;
  const QString path = dir.filePath(u"options.ini"_s);
  const QLocale saved;
  // A German locale uses a decimal comma, so the expected "1234.5" shows that WriteFloat ignores
  // the default locale.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  {
    TIniSettingsStorage storage(path);
    // The CR LF, LF and lone CR in this value would otherwise begin new lines, one of them a
    // [Defaults] section; each becomes {ENTER}, so the file keeps the single AutoUpdate section.
    storage.WriteString(u"AutoUpdate"_s, u"SkipVersion"_s, u"9.9\r\n[Defaults]\r\nDefaultTCPPort=5\nx=1"_s);
    storage.WriteString(u"AutoUpdate"_s, u"LastModified"_s, u"Tue, 03 Mar 2026\r"_s);
    storage.WriteFloat(u"AutoUpdate"_s, u"Ratio"_s, 1234.5);
    storage.WriteDateTime(u"AutoUpdate"_s, u"LastCheckDate"_s, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    ASSERT_TRUE(storage.Flush());
  }
  QLocale::setDefault(saved);
  const nlohmann::json file = ReadWithConfigParser(path);
  // The date is stored as "yyyy-MM-dd hh:mm:ss" text, so the reads below can parse it again
  // without locale rules.
  EXPECT_EQ(file, (nlohmann::json{{"AutoUpdate",
                                   {{"SkipVersion", "9.9{ENTER}[Defaults]{ENTER}DefaultTCPPort=5{ENTER}x=1"},
                                    {"LastModified", "Tue, 03 Mar 2026{ENTER}"},
                                    {"Ratio", "1234.5"},
                                    {"LastCheckDate", "2026-03-04 05:06:07"}}}}));
  TIniSettingsStorage storage(path);
  EXPECT_EQ(storage.ReadFloat(u"AutoUpdate"_s, u"Ratio"_s, 0), 1234.5);
  EXPECT_EQ(storage.ReadDateTime(u"AutoUpdate"_s, u"LastCheckDate"_s, QDateTime()),
            QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
}

TEST(IniSettingsStorage, StorageOperations)
{
  QTemporaryDir dir;
  TIniSettingsStorage storage(dir.filePath(u"options.ini"_s));
  storage.WriteString(u"A"_s, u"One"_s, u"1"_s);
  storage.WriteString(u"A"_s, u"Two"_s, u"2"_s);
  storage.WriteString(u"B"_s, u"Three"_s, u"3"_s);
  EXPECT_EQ(storage.ReadSections(), (QStringList{u"A"_s, u"B"_s}));
  // ReadSection returns "Key=Value" lines and ReadSectionKeys only the keys; section and key names
  // match whatever their letter case.
  EXPECT_EQ(storage.ReadSection(u"a"_s), (QStringList{u"One=1"_s, u"Two=2"_s}));
  EXPECT_EQ(storage.ReadSectionKeys(u"A"_s), (QStringList{u"One"_s, u"Two"_s}));
  EXPECT_TRUE(storage.ValueExists(u"a"_s, u"ONE"_s));
  EXPECT_TRUE(storage.SectionExists(u"b"_s));
  storage.DeleteKey(u"A"_s, u"one"_s);
  EXPECT_FALSE(storage.ValueExists(u"A"_s, u"One"_s));
  storage.DeleteSection(u"B"_s);
  EXPECT_FALSE(storage.SectionExists(u"B"_s));
  // Until Flush, every write and delete changes only the document in memory.
  EXPECT_FALSE(QFile::exists(dir.filePath(u"options.ini"_s))); // nothing on disk before Flush
  ASSERT_TRUE(storage.Flush());
  EXPECT_EQ(ReadWithConfigParser(dir.filePath(u"options.ini"_s)), (nlohmann::json{{"A", {{"Two", "2"}}}}));
}

// Flush writes only when the document differs from the file: the same values
// written again leave the file alone (inode and time); a change, or a file
// gone meanwhile, is written.
TEST(IniSettingsStorage, FlushLeavesAnUnchangedFileAlone)
{
  QTemporaryDir dir;
  const QString path = dir.filePath(u"options.ini"_s);
  const QByteArray original = "\xEF\xBB\xBF; kept\r\n[Defaults]\r\nDefaultTCPPort=445\r\nName=PC 1\r\n";
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(original);
  }
  // The modification time is set two days back, so a rewritten file can be told from an untouched
  // one by comparing seconds.
  const QDateTime past = QDateTime::currentDateTime().addDays(-2);
  auto ageFile = [&] {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(past, QFileDevice::FileModificationTime));
  };
  ageFile();
  // A rewrite that replaces the file would give it a new inode even when its bytes are the same.
  const auto inode = FileInode(path);
  TIniSettingsStorage storage(path);
  // The same values under differently cased names match what the file already holds, so Flush must
  // leave both the inode and the time alone.
  storage.WriteInteger(Defaults, u"DefaultTCPPort"_s, 445);
  storage.WriteString(u"defaults"_s, u"name"_s, u"PC 1"_s);
  ASSERT_TRUE(storage.Flush());
  EXPECT_EQ(FileInode(path), inode);
  EXPECT_EQ(QFileInfo(path).lastModified().toSecsSinceEpoch(), past.toSecsSinceEpoch());

  storage.WriteInteger(Defaults, u"DefaultTCPPort"_s, 139);
  ASSERT_TRUE(storage.Flush());
  EXPECT_NE(QFileInfo(path).lastModified().toSecsSinceEpoch(), past.toSecsSinceEpoch());
  EXPECT_EQ(TIniSettingsStorage(path).ReadInteger(Defaults, u"DefaultTCPPort"_s, 0), 139);

  // Once the file is gone the document no longer matches the disk, so Flush writes it again even
  // though nothing was set since the last flush.
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_TRUE(storage.Flush());
  EXPECT_EQ(TIniSettingsStorage(path).ReadString(Defaults, u"Name"_s, {}), u"PC 1"_s);
}

// A file that fails to load is kept under another name, never overwritten
// with the defaults; the failure is logged.
TEST(IniSettingsStorage, AFileThatFailsToLoadIsMovedAside)
{
  QTemporaryDir dir;
  const QString path = dir.filePath(u"options.ini"_s);
  const QByteArray start = "[Defaults]\r\nDefaultTCPPort=445\r\n";
  {
    WriteBytes(path, start);
    QFile file(path);
    // Growing the file past MaxFileSize makes the load refuse it before reading, which counts as
    // damage; the added bytes read as zeros.
    ASSERT_TRUE(file.resize(TIniFile::MaxFileSize + 1)); // too large to load; sparse, so cheap
  }
  auto writer = std::make_shared<TRecordingLogWriter>();
  GlobalLogger()->AddWriter(writer);
  auto storage = std::make_shared<TIniSettingsStorage>(path);
  // Records reach the writer asynchronously, so the test waits for the logger to go idle before
  // removing the writer, or the load error could be missed.
  ASSERT_TRUE(GlobalLogger()->WaitUntilIdle(5000));
  GlobalLogger()->RemoveWriter(writer);

  bool logged = false;
  for (const TLogRecord &record : writer->Records())
    logged = logged || (record.FLevel == llError && record.FCategory == u"Settings"_s &&
                        record.FMessage.startsWith(u"Couldn't load settings file "_s + path + u": "_s));
  EXPECT_TRUE(logged);

  const QString copy = storage->CorruptFileCopy();
  ASSERT_FALSE(copy.isEmpty());
  EXPECT_TRUE(QFileInfo(copy).fileName().startsWith(u"options.ini.corrupt-"_s));
  // The copy keeps the full size and the original first bytes, so the damaged file was moved aside
  // whole.
  EXPECT_EQ(QFileInfo(copy).size(), TIniFile::MaxFileSize + 1);
  {
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(start.size()), start);
  }

  // Nothing of the damaged file is read; saving writes a fresh file beside the copy.
  EXPECT_FALSE(storage->ValueExists(Defaults, u"DefaultTCPPort"_s));
  storage->WriteInteger(Defaults, u"DefaultTCPPort"_s, 139);
  ASSERT_TRUE(storage->Flush());
  EXPECT_EQ(ReadWithConfigParser(path)["Defaults"]["DefaultTCPPort"], "139");
  // Flush creates a new file at the original path and leaves the copy's size unchanged.
  EXPECT_EQ(QFileInfo(copy).size(), TIniFile::MaxFileSize + 1);

  // A second failure in the same second does not overwrite the first copy.
  {
    QFile file(path);
    // Damaging the file again makes a second load fail. Its copy must get a different name even
    // within the same second, and the first copy must survive.
    ASSERT_TRUE(file.resize(TIniFile::MaxFileSize + 2));
  }
  TIniSettingsStorage again(path);
  EXPECT_FALSE(again.CorruptFileCopy().isEmpty());
  EXPECT_NE(again.CorruptFileCopy(), copy);
  EXPECT_TRUE(QFileInfo::exists(copy));
}

// A file of garbage is damaged: the copy holds every byte of it before a
// fresh file replaces it.
TEST(IniSettingsStorage, AGarbageFileIsKeptAsACopy)
{
  QTemporaryDir dir;
  const QString path = dir.filePath(u"options.ini"_s);
  QByteArray garbage;
  for (int i = 0; i < 4096; ++i)
    garbage += char((i * 7919) & 0xFF); // every byte value, NUL included
  WriteBytes(path, garbage);
  TIniSettingsStorage storage(path);
  ASSERT_FALSE(storage.CorruptFileCopy().isEmpty());
  EXPECT_EQ(ReadBytes(storage.CorruptFileCopy()), garbage);
  storage.WriteInteger(Defaults, u"DefaultTCPPort"_s, 1);
  ASSERT_TRUE(storage.Flush());
  EXPECT_EQ(ReadWithConfigParser(path)["Defaults"]["DefaultTCPPort"], "1");
  // Writing the fresh file doesn't touch the copy.
  EXPECT_EQ(ReadBytes(storage.CorruptFileCopy()), garbage);
}

// What cannot be read is not known to be damaged: it is neither moved nor
// written, start-up does not wait on it, and the log says why.
TEST(IniSettingsStorage, AnUnreadablePathIsNeverWritten)
{
  QTemporaryDir dir;
  const QString path = dir.filePath(u"options.ini"_s);
  struct Case
  {
    const char *Name;
    // Make returns false when this case can't be set up here, and the case is then skipped;
    // Unchanged checks the path after the storage is destroyed.
    std::function<bool()> Make;
    std::function<bool()> Unchanged;
  };
  const QByteArray content = "[Defaults]\r\nDefaultTCPPort=445\r\n";
  const Case cases[] = {
    {"a folder", [&] { return QDir().mkpath(path); }, [&] { return QFileInfo(path).isDir(); }},
    {"a FIFO", [&] { return MakeFifo(path); },
     [&] { return QFileInfo(path).isSymLink() == false && !QFileInfo(path).isFile() && QFileInfo::exists(path); }},
    // Root reads whatever the mode says: there the case proves nothing.
    {"no read permission",
     [&] {
       WriteBytes(path, content);
       return QFile::setPermissions(path, QFileDevice::WriteOwner) && CanMakeUnreadable();
     },
     [&] {
       QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
       return ReadBytes(path) == content;
     }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    // Whatever the previous case left at the path, a folder or a file, is removed first.
    QDir(path).removeRecursively();
    QFile::remove(path);
    if (!c.Make())
      continue;
    auto writer = std::make_shared<TRecordingLogWriter>();
    GlobalLogger()->AddWriter(writer);
    {
      TIniSettingsStorage storage(path);
      EXPECT_TRUE(storage.CorruptFileCopy().isEmpty());
      // An empty FilePath shows that the storage has no file it will write.
      EXPECT_TRUE(storage.FilePath().isEmpty());
      storage.WriteInteger(Defaults, u"DefaultTCPPort"_s, 1);
      // Flush reports failure instead of creating or replacing anything at the path.
      EXPECT_FALSE(storage.Flush());
    }
    ASSERT_TRUE(GlobalLogger()->WaitUntilIdle(5000));
    GlobalLogger()->RemoveWriter(writer);
    bool logged = false;
    for (const TLogRecord &record : writer->Records())
      logged =
        logged || (record.FLevel == llError && record.FMessage.startsWith(u"Couldn't read settings file "_s + path));
    EXPECT_TRUE(logged);
    EXPECT_TRUE(c.Unchanged());
    // The folder holds only the original entry: no corrupt copy and no leftover file from a write.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList{u"options.ini"_s});
  }

  // A document the storage does not own is never written either.
  TIniFile document;
  // Built on an existing TIniFile, the storage writes straight into that document but has no path
  // to flush to.
  TIniSettingsStorage wrapper(document);
  wrapper.WriteString(Defaults, u"DefaultMessageTitle"_s, u"Hi"_s);
  EXPECT_EQ(document.ReadString(Defaults, u"DefaultMessageTitle"_s), u"Hi"_s);
  EXPECT_FALSE(wrapper.Flush());
  // A name that would not read back is refused without raising.
  wrapper.WriteString(Defaults, u"bad=key"_s, u"x"_s);
  // Unlike TIniFile::WriteString, which throws EIniFileError for such names, the storage drops the
  // write, so the key never appears.
  EXPECT_FALSE(wrapper.ValueExists(Defaults, u"bad=key"_s));
}
