/*
 * Test helpers that flatten state into text so that one assertion can compare it: preset
 * categories become one line per category, and query results become one pipe-joined string per
 * row. Whole files are also read or written as raw bytes.
 */
#pragma once

#include "database/DatabaseStatement.h"
#include "presets/PresetsModel.h"

#include <QFile>
#include <QString>
#include <QStringList>

// "category: name|title|text|type, ..." per category, in list order, for
// comparing whole collections in one assertion.
inline QString Describe(const TPresetCategories &ACategories)
{
  QStringList Parts;
  for (const auto &Category : ACategories.Categories()) {
    QStringList Items;
    for (const auto &Preset : Category->Items())
      Items << Preset->Name() + u'|' + Preset->MessageTitle() + u'|' + Preset->MessageText() + u'|' +
                 QString::number(Preset->MessageType());
    Parts << Category->Name() + QStringLiteral(": ") + Items.join(QStringLiteral(", "));
  }
  return Parts.join(QStringLiteral("\n"));
}

inline QStringList Rows(TDatabaseConnection &ADb, const QString &ASql)
{
  TDatabaseStatement Select(ADb, ASql);
  QStringList Result;
  while (Select.Step()) {
    QStringList Cells;
    for (int i = 0; i < Select.ColumnCount(); ++i)
      Cells << (Select.IsNull(i) ? QStringLiteral("NULL") : Select.ColumnText(i));
    Result << Cells.join(u'|');
  }
  return Result;
}

inline void WriteBytes(const QString &AFileName, const QByteArray &AData)
{
  QFile File(AFileName);
  if (File.open(QIODevice::WriteOnly))
    File.write(AData);
}

inline QByteArray ReadBytes(const QString &AFileName)
{
  QFile File(AFileName);
  // A file that cannot be opened reads as an empty array, the same as an empty file.
  return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}
