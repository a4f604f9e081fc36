#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

// The structured change list of a release, as the release service sends it.

struct TReleaseChangeItem
{
  QString Text;
  QStringList Children;
};

struct TReleaseChangeGroup
{
  QString Kind; // lower case
  QString Caption;
  QString Icon;
  std::vector<TReleaseChangeItem> Items;
};

// The row of the kind table for AKind (letters folded), the row "other" for
// an unknown kind.
int ChangeKindIndex(const QString &AKind);
QString ChangeKindCaption(int AIndex);
QString ChangeKindIcon(int AIndex);

struct TReleaseChangelog
{
  std::vector<TReleaseChangeGroup> Groups;

  void Clear() { Groups.clear(); }
  bool IsEmpty() const { return Groups.empty(); }
  // Captions, "- " items and "    - " children; groups apart by a blank line.
  QString ToDisplayText() const;
  void Parse(const QJsonArray &AChanges);
  void FromRelease(const QJsonObject &AJsonObj);
};

// A free description as bullet lines: "Version " lines kept as headings
// with a blank line before them, "* ", "- ", "· " and bare lines become
// "•  " items, empty lines dropped.
QString FormatReleaseNotes(const QString &ADescription);
