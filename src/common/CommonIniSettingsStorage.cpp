#include "common/CommonIniSettingsStorage.h"

#include "common/CommonReport.h"
#include "common/CommonText.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {
const QString LogCategory = u"Settings"_s;

// Renames a damaged file so that a later save cannot overwrite what the user
// had; returns the new name, or empty on failure.
QString MoveAside(const QString &AFilePath)
{
  if (!QFileInfo(AFilePath).isFile())
    return QString();
  const QString stem =
    AFilePath + u".corrupt-"_s + FormatDateTimeClassic(u"yyyymmdd-hhnnss"_s, QDateTime::currentDateTime());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString target = attempt == 0 ? stem : stem + u'-' + QString::number(attempt);
    if (QFileInfo::exists(target))
      continue;
    return QFile::rename(AFilePath, target) ? target : QString();
  }
  return QString();
}
// Whether the regular file at AFilePath holds exactly AData.
bool FileHolds(const QString &AFilePath, const QByteArray &AData)
{
  const QFileInfo info(AFilePath);
  if (!info.isFile() || info.size() != AData.size())
    return false;
  QFile file(AFilePath);
  return file.open(QIODevice::ReadOnly) && file.readAll() == AData;
}
} // namespace

TIniSettingsStorage::TIniSettingsStorage(const QString &AFilePath)
  : FOwnedIniFile(std::make_unique<TIniFile>(inmCaseInsensitive)), FIniFile(FOwnedIniFile.get()), FOwnsIniFile(true)
{
  LoadFile(AFilePath);
}

TIniSettingsStorage::TIniSettingsStorage(TIniFile &AIniFile) : FIniFile(&AIniFile) {}

TIniSettingsStorage::~TIniSettingsStorage() = default;

void TIniSettingsStorage::LoadFile(const QString &AFilePath)
{
  const QFileInfo info(AFilePath);
  if (!info.exists() && !info.isSymLink()) {
    // First start: the defaults apply and the first Flush creates the file.
    FFilePath = AFilePath;
    return;
  }
  if (FIniFile->Load(AFilePath)) {
    FFilePath = AFilePath;
    return;
  }
  if (FIniFile->LoadError() == TIniFile::leUnreadable) {
    // What could not be read (no permission, a FIFO or folder in its place)
    // is not known to be damaged: it stays as it is, and nothing is written
    // over it this session.
    Report(TReportLevel::Error, LogCategory,
           u"Couldn't read settings file %s: %s. Settings are not saved this session"_s, AFilePath,
           FIniFile->ErrorString());
    FIniFile->Clear();
    return;
  }
  Report(TReportLevel::Error, LogCategory, u"Couldn't load settings file %s: %s"_s, AFilePath, FIniFile->ErrorString());
  FIniFile->Clear();
  FCorruptFileCopy = MoveAside(AFilePath);
  if (!FCorruptFileCopy.isEmpty()) {
    Report(TReportLevel::Warning, LogCategory, u"The settings file that could not be loaded was kept as %s"_s,
           FCorruptFileCopy);
    FFilePath = AFilePath;
  } else {
    Report(TReportLevel::Warning, LogCategory,
           u"Settings are not saved to %s this session: it could not be moved aside"_s, AFilePath);
  }
}

QString TIniSettingsStorage::ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const
{
  return FIniFile->ReadString(ASection, AKey, ADefault);
}

bool TIniSettingsStorage::ValueExists(const QString &ASection, const QString &AKey) const
{
  return FIniFile->ValueExists(ASection, AKey);
}

bool TIniSettingsStorage::SectionExists(const QString &ASection) const { return FIniFile->SectionExists(ASection); }

void TIniSettingsStorage::DeleteSection(const QString &ASection) { FIniFile->EraseSection(ASection); }

void TIniSettingsStorage::DeleteKey(const QString &ASection, const QString &AKey)
{
  FIniFile->DeleteKey(ASection, AKey);
}

QStringList TIniSettingsStorage::ReadSection(const QString &ASection) const
{
  QStringList lines;
  for (const TIniKeyValue &entry : FIniFile->ReadSectionValues(ASection))
    lines << entry.Key + u'=' + entry.Value;
  return lines;
}

QStringList TIniSettingsStorage::ReadSectionKeys(const QString &ASection) const
{
  return FIniFile->ReadSection(ASection);
}

QStringList TIniSettingsStorage::ReadSections() const { return FIniFile->Sections(); }

bool TIniSettingsStorage::Flush()
{
  if (!FOwnsIniFile || FFilePath.isEmpty())
    return false;
  // A file that already holds these bytes stays as it is: no temporary file,
  // no flushes to disk, no new inode for a run that changed nothing.
  const QByteArray data = FIniFile->ToData();
  if (FileHolds(FFilePath, data))
    return true;
  if (FIniFile->Save(FFilePath))
    return true;
  Report(TReportLevel::Error, LogCategory, u"Couldn't save settings file %s: %s"_s, FFilePath, FIniFile->ErrorString());
  return false;
}

void TIniSettingsStorage::WriteValue(const QString &ASection, const QString &AKey, const QString &AValue)
{
  try {
    FIniFile->WriteString(ASection, AKey, AValue);
  } catch (const EIniFileError &error) {
    // Only a name that could not be read back is refused; the value is dropped.
    Report(TReportLevel::Warning, LogCategory, u"Couldn't store setting [%s] %s: %s"_s, ASection, AKey,
           error.Message());
  }
}
