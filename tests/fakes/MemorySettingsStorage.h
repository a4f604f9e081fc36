/*
 * Keeps settings in a vector of sections, each holding a vector of key/value pairs, so sections
 * and keys come back in the order first written. Every lookup goes through FindSection and Find,
 * which match names with SameText. A later write to a name that differs only in case therefore
 * updates the first entry and keeps its first spelling. WriteValue is the only place entries are
 * added, and it creates a section on first use. Flush saves nothing; it only counts calls, so a
 * test can check how often the storage was flushed.
 */
#pragma once

#include "common/CommonSettingsStorage.h"
#include "common/CommonText.h"

#include <utility>
#include <vector>

// A settings storage held in memory: sections and keys in insertion order,
// names compared as the options file compares them (ASCII letters folded).
class TMemorySettingsStorage : public TSettingsStorageBase
{
public:
  QString ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const override
  {
    const auto *entry = Find(ASection, AKey);
    return entry ? entry->second : ADefault;
  }
  bool ValueExists(const QString &ASection, const QString &AKey) const override
  {
    return Find(ASection, AKey) != nullptr;
  }
  bool SectionExists(const QString &ASection) const override { return FindSection(ASection) != nullptr; }
  void DeleteSection(const QString &ASection) override
  {
    // Removes every section whose name matches, not just the first.
    std::erase_if(FSections, [&](const TSection &ASec) { return SameText(ASec.Name, ASection); });
  }
  void DeleteKey(const QString &ASection, const QString &AKey) override
  {
    if (TSection *section = FindSection(ASection))
      std::erase_if(section->Values, [&](const auto &AEntry) { return SameText(AEntry.first, AKey); });
  }
  QStringList ReadSection(const QString &ASection) const override
  {
    QStringList lines;
    if (const TSection *section = FindSection(ASection))
      for (const auto &[key, value] : section->Values)
        lines << key + u'=' + value;
    return lines;
  }
  QStringList ReadSectionKeys(const QString &ASection) const override
  {
    QStringList keys;
    if (const TSection *section = FindSection(ASection))
      for (const auto &entry : section->Values)
        keys << entry.first;
    return keys;
  }
  QStringList ReadSections() const override
  {
    QStringList names;
    for (const TSection &section : FSections)
      names << section.Name;
    return names;
  }
  bool Flush() override
  {
    ++FFlushCount;
    return true;
  }
  int FlushCount() const { return FFlushCount; }

protected:
  void WriteValue(const QString &ASection, const QString &AKey, const QString &AValue) override
  {
    TSection *section = FindSection(ASection);
    // A new section keeps the caller's spelling of its name.
    if (!section)
      section = &FSections.emplace_back(TSection{ASection, {}});
    for (auto &entry : section->Values)
      if (SameText(entry.first, AKey)) {
        entry.second = AValue;
        return;
      }
    section->Values.emplace_back(AKey, AValue);
  }

private:
  struct TSection
  {
    QString Name;
    std::vector<std::pair<QString, QString>> Values;
  };
  const TSection *FindSection(const QString &AName) const
  {
    for (const TSection &section : FSections)
      if (SameText(section.Name, AName))
        return &section;
    return nullptr;
  }
  TSection *FindSection(const QString &AName)
  {
    // Reuses the const search. Casting away const is sound here because *this is not const in this
    // overload.
    return const_cast<TSection *>(std::as_const(*this).FindSection(AName));
  }
  const std::pair<QString, QString> *Find(const QString &ASection, const QString &AKey) const
  {
    if (const TSection *section = FindSection(ASection))
      for (const auto &entry : section->Values)
        if (SameText(entry.first, AKey))
          return &entry;
    return nullptr;
  }

  // Held by value in a vector, so a section pointer from FindSection is no longer valid after
  // emplace_back has grown FSections.
  std::vector<TSection> FSections;
  int FFlushCount = 0;
};
