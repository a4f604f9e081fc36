#include "logging/LoggingOptions.h"

#include "common/CommonSettingsStorage.h"

using namespace Qt::StringLiterals;

namespace {
const QString Section = u"Logging"_s;
} // namespace

void TLoggingOptions::LoadFromStorage(const ISettingsStorage &AStorage)
{
  const TLoggingOptions defaults;
  MinLevel = IntToLogLevel(AStorage.ReadInteger(Section, u"MinLevel"_s, defaults.MinLevel));
  FileEnabled = AStorage.ReadBool(Section, u"FileEnabled"_s, defaults.FileEnabled);
  FileMinLevel = IntToLogLevel(AStorage.ReadInteger(Section, u"FileMinLevel"_s, defaults.FileMinLevel));
  FilePath = AStorage.ReadString(Section, u"FilePath"_s, defaults.FilePath);
  FileFormat = IntToLogFileFormat(AStorage.ReadInteger(Section, u"FileFormat"_s, defaults.FileFormat));
  FilePrefix = AStorage.ReadString(Section, u"FilePrefix"_s, defaults.FilePrefix);
  FileMaxSizeMB = AStorage.ReadInteger(Section, u"FileMaxSizeMB"_s, defaults.FileMaxSizeMB);
  FileMaxFiles = AStorage.ReadInteger(Section, u"FileMaxFiles"_s, defaults.FileMaxFiles);
  Clamp();
}

void TLoggingOptions::SaveToStorage(ISettingsStorage &AStorage) const
{
  AStorage.WriteInteger(Section, u"MinLevel"_s, MinLevel);
  AStorage.WriteBool(Section, u"FileEnabled"_s, FileEnabled);
  AStorage.WriteInteger(Section, u"FileMinLevel"_s, FileMinLevel);
  AStorage.WriteString(Section, u"FilePath"_s, FilePath);
  AStorage.WriteInteger(Section, u"FileFormat"_s, FileFormat);
  AStorage.WriteString(Section, u"FilePrefix"_s, FilePrefix);
  AStorage.WriteInteger(Section, u"FileMaxSizeMB"_s, FileMaxSizeMB);
  AStorage.WriteInteger(Section, u"FileMaxFiles"_s, FileMaxFiles);
}
