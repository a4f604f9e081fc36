/*
 * Turns the release service's change list into groups of items, and turns those groups or a free
 * description into display text. Parse reads each group object's kind, label, icon and items,
 * filling a missing label or icon from the kind table by way of ChangeKindIndex. ToDisplayText
 * then lays the parsed groups out as captions, items and indented children. FormatReleaseNotes
 * serves releases that carry only a plain description.
 */
#include "updates/AutoUpdateChangelog.h"

#include "common/CommonText.h"

#include <QJsonValue>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {
struct TKindRow
{
  const char16_t *Kind;
  const char16_t *Caption;
  const char16_t *Icon;
};
// Row order matters: ChangeKindIndex returns positions in this table and OtherKind is taken as the
// last row, so "other" must stay at the end.
constexpr TKindRow KindTable[] = {
  {u"added", u"Added", u"icon-plus"},
  {u"changed", u"Changed", u"icon-pencil"},
  {u"deprecated", u"Deprecated", u"icon-alert-triangle"},
  {u"removed", u"Removed", u"icon-minus"},
  {u"fixed", u"Fixed", u"icon-wrench"},
  {u"security", u"Security", u"icon-shield"},
  {u"other", u"Other", u"icon-check"},
};
// The fallback row, 6 for the seven rows here.
constexpr int OtherKind = int(std::size(KindTable)) - 1;

QString JsonText(const QJsonObject &AObject, const QString &AName)
{
  const QJsonValue value = AObject.value(AName);
  // A missing member or one of another JSON type (number, null, object) yields an empty string,
  // which Parse treats as absent.
  return value.isString() ? value.toString() : QString();
}
} // namespace

int ChangeKindIndex(const QString &AKind)
{
  for (int i = 0; i < int(std::size(KindTable)); ++i)
    if (SameText(QString::fromUtf16(KindTable[i].Kind), AKind))
      return i;
  // An empty or unknown kind such as "bugfix" falls through the loop and gets row 6.
  return OtherKind;
}

QString ChangeKindCaption(int AIndex)
{
  // An index outside 0..OtherKind, such as -1 or 7, reads the "other" row instead of past the
  // table.
  return QString::fromUtf16(KindTable[AIndex >= 0 && AIndex <= OtherKind ? AIndex : OtherKind].Caption);
}

QString ChangeKindIcon(int AIndex)
{
  return QString::fromUtf16(KindTable[AIndex >= 0 && AIndex <= OtherKind ? AIndex : OtherKind].Icon);
}

QString TReleaseChangelog::ToDisplayText() const
{
  QStringList lines;
  for (size_t g = 0; g < Groups.size(); ++g) {
    // The blank separator goes only between groups, never before the first.
    if (g > 0)
      lines << QString();
    lines << Groups[g].Caption;
    for (const TReleaseChangeItem &item : Groups[g].Items) {
      lines << u"- "_s + item.Text;
      for (const QString &child : item.Children)
        lines << u"    - "_s + child;
    }
  }
  return TrimRight(lines.join(u'\n'));
}

void TReleaseChangelog::Parse(const QJsonArray &AChanges)
{
  // Clearing first makes a repeated Parse replace the groups rather than append to them.
  Clear();
  for (const QJsonValue &groupValue : AChanges) {
    if (!groupValue.isObject())
      continue;
    const QJsonObject groupObject = groupValue.toObject();
    TReleaseChangeGroup group;
    // The kind is stored after Trim and AsciiLower, and the row is looked up from that stored
    // value.
    group.Kind = AsciiLower(Trim(JsonText(groupObject, u"kind"_s)));
    const int row = ChangeKindIndex(group.Kind);
    group.Caption = JsonText(groupObject, u"label"_s);
    if (group.Caption.isEmpty())
      group.Caption = ChangeKindCaption(row);
    group.Icon = JsonText(groupObject, u"icon"_s);
    if (group.Icon.isEmpty())
      group.Icon = ChangeKindIcon(row);
    // A missing or non-array "items" gives an empty array, so the group is kept with no items; an
    // item without "text" is kept with empty text.
    for (const QJsonValue &itemValue : groupObject.value(u"items"_s).toArray()) {
      if (!itemValue.isObject())
        continue;
      const QJsonObject itemObject = itemValue.toObject();
      TReleaseChangeItem item;
      item.Text = JsonText(itemObject, u"text"_s);
      for (const QJsonValue &child : itemObject.value(u"children"_s).toArray())
        if (child.isString())
          item.Children << child.toString();
      group.Items.push_back(std::move(item));
    }
    Groups.push_back(std::move(group));
  }
}

// Without a "changes" array Groups ends up empty, which lets callers test IsEmpty and fall back to
// the description.
void TReleaseChangelog::FromRelease(const QJsonObject &AJsonObj) { Parse(AJsonObj.value(u"changes"_s).toArray()); }

QString FormatReleaseNotes(const QString &ADescription)
{
  // Splits on all three line-end conventions; the pattern is built once for every call.
  static const QRegularExpression breaks(u"\r\n|\n|\r"_s);
  QStringList result;
  for (const QString &raw : ADescription.split(breaks)) {
    const QString line = Trim(raw);
    if (line.isEmpty())
      continue;
    // A blank line goes before each heading except when it is the first output line.
    if (line.startsWith(u"Version "_s)) {
      if (!result.isEmpty())
        result << QString();
      result << line;
    } else if (line.startsWith(u"* "_s) || line.startsWith(u"- "_s) || line.startsWith(u"\u00B7 "_s)) {
      result << u"\u2022  "_s + line.mid(2);
    } else if (line.startsWith(u'\u2022')) {
      result << line;
    } else {
      result << u"\u2022  "_s + line;
    }
  }
  return result.join(u'\n');
}
