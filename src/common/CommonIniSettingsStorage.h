#pragma once

#include "common/CommonIniFile.h"
#include "common/CommonSettingsStorage.h"

#include <memory>

// The settings storage over an INI document (options.ini). Changes stay in
// memory until Flush writes the whole document back to its file.
class TIniSettingsStorage : public TSettingsStorageBase
{
public:
  // Reads the file (names compared with ASCII letters folded) and owns the
  // document. A missing file is an empty document that Flush creates. A
  // damaged file (too large, not text) is logged and moved aside with a
  // ".corrupt-<time>" suffix, so that nothing in it is lost and the next
  // Flush writes a fresh file; if it cannot be moved, the storage is not tied
  // to it. A file that cannot be read at all (permissions, not a regular
  // file) is logged and left alone: the storage is not tied to it either,
  // and Flush never writes there.
  explicit TIniSettingsStorage(const QString &AFilePath);
  // Works on a document it does not own and has no file of its own: Flush
  // writes nothing.
  explicit TIniSettingsStorage(TIniFile &AIniFile);
  ~TIniSettingsStorage() override;

  QString ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const override;
  bool ValueExists(const QString &ASection, const QString &AKey) const override;
  bool SectionExists(const QString &ASection) const override;
  void DeleteSection(const QString &ASection) override;
  void DeleteKey(const QString &ASection, const QString &AKey) override;
  QStringList ReadSection(const QString &ASection) const override;
  QStringList ReadSectionKeys(const QString &ASection) const override;
  QStringList ReadSections() const override;
  bool Flush() override;

  // The file Flush writes; empty when the storage is not tied to a file.
  const QString &FilePath() const { return FFilePath; }
  bool OwnsIniFile() const { return FOwnsIniFile; }
  // Where a file that failed to load was kept; empty when none was.
  const QString &CorruptFileCopy() const { return FCorruptFileCopy; }

protected:
  void WriteValue(const QString &ASection, const QString &AKey, const QString &AValue) override;

private:
  void LoadFile(const QString &AFilePath);

  std::unique_ptr<TIniFile> FOwnedIniFile;
  TIniFile *FIniFile = nullptr;
  QString FFilePath;
  bool FOwnsIniFile = false;
  QString FCorruptFileCopy;
};
