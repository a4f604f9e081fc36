#include "common/CommonAtomicFile.h"
#include "common/CommonIniFile.h"
#include "fakes/FakeFileReplacer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray ReadAll(const QString &AFileName)
{
  QFile file(AFileName);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString &AFileName, const QByteArray &AData)
{
  QFile file(AFileName);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(AData);
}

struct stat StatOf(const QString &AFileName)
{
  struct stat info
  {};
  EXPECT_EQ(lstat(QFile::encodeName(AFileName).constData(), &info), 0) << AFileName.toStdString();
  return info;
}

} // namespace

// A shared file keeps what lets the others reach it: its mode bits (the
// set-group-id bit too) and, where the process may set them, owner and group.
// Both writers of the program's files go through the same path.
TEST(AtomicFile, ASaveKeepsTheModeAndOwnerOfTheFileItReplaces)
{
  QTemporaryDir dir;
  const bool root = geteuid() == 0;
  const struct
  {
    QString Name;
    mode_t Mode;
  } cases[] = {{u"list.json"_s, 0640}, {u"shared.json"_s, 02664}, {u"options.ini"_s, 0604}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name.toStdString());
    const QString file = dir.filePath(c.Name);
    WriteAll(file, "old contents\r\n");
    const QByteArray path = QFile::encodeName(file);
    if (root) {
      ASSERT_EQ(chown(path.constData(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(path.constData(), c.Mode), 0);
    if (c.Name.endsWith(u".ini"_s)) {
      TIniFile ini;
      ini.WriteString(u"Defaults"_s, u"Key"_s, u"value"_s);
      ASSERT_TRUE(ini.Save(file)) << ini.ErrorString().toStdString();
      EXPECT_TRUE(ReadAll(file).contains("Key=value"));
    } else {
      QString error;
      ASSERT_TRUE(SaveFileAtomically(file, "new contents", &error)) << error.toStdString();
      EXPECT_EQ(ReadAll(file), "new contents");
    }
    const struct stat info = StatOf(file);
    EXPECT_EQ(info.st_mode & 07777, c.Mode);
    if (root) {
      EXPECT_EQ(info.st_uid, 65534u);
      EXPECT_EQ(info.st_gid, 65534u);
    }
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3); // no temporary left
}

TEST(AtomicFile, ANewFileAndAFileBehindALink)
{
  QTemporaryDir dir;
  const mode_t mask = umask(022);
  const QString fresh = dir.filePath(u"fresh.json"_s);
  EXPECT_TRUE(SaveFileAtomically(fresh, "x"));
  EXPECT_EQ(StatOf(fresh).st_mode & 07777, 0644u);
  umask(mask);

  // The link stays a link; the file it leads to gets the contents.
  const QString target = dir.filePath(u"real.json"_s);
  WriteAll(target, "old");
  ASSERT_EQ(chmod(QFile::encodeName(target).constData(), 0600), 0);
  ASSERT_TRUE(QFile::link(u"real.json"_s, dir.filePath(u"link.json"_s)));
  EXPECT_TRUE(SaveFileAtomically(dir.filePath(u"link.json"_s), "via the link"));
  EXPECT_TRUE(S_ISLNK(StatOf(dir.filePath(u"link.json"_s)).st_mode));
  EXPECT_EQ(ReadAll(target), "via the link");
  EXPECT_EQ(StatOf(target).st_mode & 07777, 0600u);
}

// A link in a sticky world-writable folder (such as /tmp) is followed only
// where the kernel's protected_symlinks rule would follow it: its owner is
// the saver or the folder's owner. Anyone else's link there is a trap that
// would make the save replace the file it points at.
TEST(AtomicFile, ALinkIsFollowedOnlyWhereTheKernelWouldFollowIt)
{
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give a link and a folder to another user";
  const uid_t other = 65534;
  const struct
  {
    const char *Name;
    mode_t FolderMode;
    uid_t FolderOwner;
    uid_t LinkOwner;
    bool Followed;
  } cases[] = {
    {"another user's link in a sticky shared folder", 01777, 0, other, false},
    {"the saver's own link there", 01777, 0, 0, true},
    {"the link of the folder's owner", 01777, other, other, true},
    {"another user's link in a shared folder without the sticky bit", 0777, 0, other, true},
    {"another user's link in a sticky folder only its owner writes", 01755, 0, other, true},
  };
  QTemporaryDir dir;
  const QString target = dir.filePath(u"victim.txt"_s);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    WriteAll(target, "precious");
    QTemporaryDir shared(dir.filePath(u"shared-XXXXXX"_s));
    const QByteArray folder = QFile::encodeName(shared.path());
    ASSERT_EQ(chown(folder.constData(), c.FolderOwner, c.FolderOwner), 0);
    ASSERT_EQ(chmod(folder.constData(), c.FolderMode), 0);
    const QString link = shared.filePath(u"report.txt"_s);
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_EQ(lchown(QFile::encodeName(link).constData(), c.LinkOwner, c.LinkOwner), 0);

    QString error;
    EXPECT_EQ(SaveFileAtomically(link, "exported", &error), c.Followed) << error.toStdString();
    EXPECT_EQ(ReadAll(target), c.Followed ? "exported" : "precious");
    EXPECT_TRUE(S_ISLNK(StatOf(link).st_mode));
    if (!c.Followed) {
      EXPECT_TRUE(error.contains(link)) << error.toStdString();
    }
    EXPECT_EQ(QDir(shared.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"report.txt"_s});
  }
}

TEST(AtomicFile, AFailedSaveLeavesTheOldFileAndNoTemporary)
{
  QTemporaryDir dir;
  QString error;
  ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder.json"_s));
  EXPECT_FALSE(SaveFileAtomically(dir.filePath(u"folder.json"_s), "x", &error));
  EXPECT_TRUE(error.contains(u"Not a regular file"_s)) << error.toStdString();
  EXPECT_FALSE(SaveFileAtomically(dir.filePath(u"missing/list.json"_s), "x", &error));
  EXPECT_FALSE(error.isEmpty());

  TIniFile ini;
  EXPECT_FALSE(ini.Save(dir.filePath(u"missing/options.ini"_s)));
  EXPECT_FALSE(ini.ErrorString().isEmpty());
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{u"folder.json"_s});
}

// Every save of the options file goes through the one replacement, and its
// reason for refusing reaches the caller.
TEST(AtomicFile, TheOptionsFileSavesThroughTheReplacer)
{
  auto fake = std::make_shared<TFakeFileReplacer>();
  SetFileReplacer(fake);
  TIniFile ini;
  ini.WriteString(u"Window"_s, u"MainWindowTop"_s, u"40"_s);
  EXPECT_TRUE(ini.Save(u"/nowhere/options.ini"_s));
  fake->SetFailure("disk full");
  EXPECT_FALSE(ini.Save(u"/nowhere/options.ini"_s));
  EXPECT_EQ(ini.ErrorString(), u"disk full"_s);
  QString error;
  EXPECT_FALSE(SaveFileAtomically(u"/nowhere/list.json"_s, "x", &error));
  EXPECT_EQ(error, u"disk full"_s);
  SetFileReplacer(nullptr);
  const auto calls = fake->Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].Path, u"/nowhere/options.ini");
  EXPECT_EQ(QByteArray::fromStdString(calls[0].Data), ini.ToData());
  EXPECT_EQ(calls[2].Data, "x");
}
