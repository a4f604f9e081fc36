#include "logging/LoggingOptions.h"

#include "common/CommonSettingsStorage.h"

using namespace Qt::StringLiterals;

// The keys in the order a fresh file lists them. A level or format that is
// not known becomes the lowest level or CSV, as the logger reads them.
const TOptionTable<TLoggingOptions> &TLoggingOptions::OptionTable()
{
  using T = TOptionTable<TLoggingOptions>;
  const QList<int> levels{llDebug, llInfo, llWarning, llError, llFatal};
  static const T table(
    u"Logging"_s, {
                    T::Choice(u"MinLevel"_s, &TLoggingOptions::MinLevel, levels, llDebug),
                    T::Bool(u"FileEnabled"_s, &TLoggingOptions::FileEnabled),
                    T::Choice(u"FileMinLevel"_s, &TLoggingOptions::FileMinLevel, levels, llDebug),
                    T::String(u"FilePath"_s, &TLoggingOptions::FilePath),
                    T::Choice(u"FileFormat"_s, &TLoggingOptions::FileFormat, {lffCSV, lffText, lffJSON}, lffCSV),
                    T::String(u"FilePrefix"_s, &TLoggingOptions::FilePrefix),
                    T::Integer(u"FileMaxSizeMB"_s, &TLoggingOptions::FileMaxSizeMB, FileMaxSizeMBMin, FileMaxSizeMBMax),
                    T::Integer(u"FileMaxFiles"_s, &TLoggingOptions::FileMaxFiles, FileMaxFilesMin, FileMaxFilesMax),
                  });
  return table;
}

void TLoggingOptions::LoadFromStorage(const ISettingsStorage &AStorage)
{
  OptionTable().Load(AStorage, *this);
  Clamp();
}

void TLoggingOptions::SaveToStorage(ISettingsStorage &AStorage) const { OptionTable().Save(AStorage, *this); }
