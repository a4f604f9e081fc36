/*
 * Locale-independent text helpers: trimming, ASCII-only case folding, search and replace,
 * translation of classic date/time patterns to Qt's, line-break encoding for single-line values,
 * and CSV cells. Comparison, search and replace all fold through AsciiLowerChar, so they agree on
 * which characters are equal.
 */
#include "common/CommonText.h"

using namespace Qt::StringLiterals;

QString TrimLeft(const QString &AText)
{
  qsizetype start = 0;
  // Removes NUL, tab, CR and every other control below the space, not only blanks.
  while (start < AText.size() && AText.at(start).unicode() <= 0x20)
    ++start;
  return AText.mid(start);
}

QString TrimRight(const QString &AText)
{
  qsizetype end = AText.size();
  while (end > 0 && AText.at(end - 1).unicode() <= 0x20)
    --end;
  return AText.left(end);
}

QString Trim(const QString &AText) { return TrimLeft(TrimRight(AText)); }

QChar AsciiLowerChar(QChar AChar)
{
  const char16_t c = AChar.unicode();
  // 'A' (0x41) + 32 gives 'a' (0x61); letters outside A-Z, such as 'Ä', stay unchanged.
  return (c >= u'A' && c <= u'Z') ? QChar(char16_t(c + 32)) : AChar;
}

QString AsciiLower(const QString &AText)
{
  QString result = AText;
  for (QChar &c : result)
    c = AsciiLowerChar(c);
  return result;
}

int CompareText(const QString &A, const QString &B)
{
  const qsizetype n = std::min(A.size(), B.size());
  for (qsizetype i = 0; i < n; ++i) {
    // Folded UTF-16 code units are compared: "apple" sorts before "Banana", and "_" (0x5F) sorts
    // before any letter.
    const char16_t a = AsciiLowerChar(A.at(i)).unicode();
    const char16_t b = AsciiLowerChar(B.at(i)).unicode();
    if (a != b)
      return a < b ? -1 : 1;
  }
  if (A.size() == B.size())
    return 0;
  return A.size() < B.size() ? -1 : 1;
}

bool SameText(const QString &A, const QString &B) { return A.size() == B.size() && CompareText(A, B) == 0; }

bool StartsText(const QString &ASubText, const QString &AText)
{
  return ASubText.size() <= AText.size() && SameText(ASubText, AText.left(ASubText.size()));
}

qsizetype PosText(const QString &ASubText, const QString &AText, qsizetype AFrom)
{
  // An empty ASubText finds nothing rather than matching everywhere; a negative AFrom counts as 0.
  if (ASubText.isEmpty())
    return -1;
  for (qsizetype i = std::max<qsizetype>(AFrom, 0); i + ASubText.size() <= AText.size(); ++i) {
    qsizetype j = 0;
    while (j < ASubText.size() && AsciiLowerChar(AText.at(i + j)) == AsciiLowerChar(ASubText.at(j)))
      ++j;
    if (j == ASubText.size())
      return i;
  }
  return -1;
}

QString ReplaceText(const QString &AText, const QString &AOld, const QString &ANew)
{
  if (AOld.isEmpty())
    return AText;
  QString result;
  qsizetype from = 0;
  // The search always runs in AText, so ANew is never rescanned and matches never overlap:
  // replacing "aa" by "b" in "aaa" gives "ba".
  for (qsizetype at = PosText(AOld, AText); at >= 0; at = PosText(AOld, AText, from)) {
    result += QStringView(AText).mid(from, at - from);
    result += ANew;
    from = at + AOld.size();
  }
  result += QStringView(AText).mid(from);
  return result;
}

QString ClassicToQtDateTimeFormat(const QString &AClassicFormat)
{
  QString result;
  const QString &f = AClassicFormat;
  for (qsizetype i = 0; i < f.size();) {
    const QChar c = f.at(i);
    if (c == u'"' || c == u'\'') {
      // Quoted literal: copy as a Qt single-quoted literal.
      const qsizetype end = f.indexOf(c, i + 1);
      // An unterminated quote runs to the end of the pattern; each ' inside is doubled because Qt
      // writes a literal quote as ''.
      const QString literal = f.mid(i + 1, (end < 0 ? f.size() : end) - i - 1);
      result += u'\'' + QString(literal).replace(u"'"_s, u"''"_s) + u'\'';
      i = end < 0 ? f.size() : end + 1;
      continue;
    }
    qsizetype run = 1;
    while (i + run < f.size() && AsciiLowerChar(f.at(i + run)) == AsciiLowerChar(c))
      ++run;
    const QChar lower = AsciiLowerChar(c);
    QString piece;
    // For example, "yyyy-mm-dd hh:nn:ss.zzz" becomes "yyyy-MM-dd HH:mm:ss.zzz", and "mmmmm" is
    // capped to "MMMM".
    if (lower == u'y')
      piece = run <= 2 ? u"yy"_s : u"yyyy"_s;
    else if (lower == u'm')
      piece = QString(std::min<qsizetype>(run, 4), u'M');
    else if (lower == u'd')
      piece = QString(std::min<qsizetype>(run, 4), u'd');
    else if (lower == u'h')
      piece = run >= 2 ? u"HH"_s : u"H"_s;
    else if (lower == u'n')
      piece = run >= 2 ? u"mm"_s : u"m"_s;
    else if (lower == u's')
      piece = run >= 2 ? u"ss"_s : u"s"_s;
    else if (lower == u'z')
      piece = run >= 3 ? u"zzz"_s : u"z"_s;
    else if (c.isLetter())
      piece = u'\'' + QString(run, c) + u'\'';
    else
      piece = QString(run, c);
    result += piece;
    i += run;
  }
  return result;
}

QString FormatDateTimeClassic(const QString &AClassicFormat, const QDateTime &ADateTime)
{
  return ADateTime.toString(ClassicToQtDateTimeFormat(AClassicFormat));
}

QString EncodeLineBreaks(const QString &AText)
{
  QString result = AText;
  // CR LF is replaced first so that it becomes one {ENTER}, not two.
  result.replace(u"\r\n"_s, u"{ENTER}"_s);
  result.replace(u'\r', u"{ENTER}"_s);
  result.replace(u'\n', u"{ENTER}"_s);
  return result;
}

QString DecodeLineBreaks(const QString &AText)
{
  QString result = AText;
  // Every {ENTER} becomes CR LF: "a\nb" is stored as "a{ENTER}b" and read back as "a\r\nb".
  return result.replace(u"{ENTER}"_s, u"\r\n"_s);
}

bool IsCsvFormulaStart(const QString &AText)
{
  if (AText.isEmpty())
    return false;
  const char16_t first = AText.front().unicode();
  return first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r';
}

QString CsvCell(const QString &AText, TCsvQuoting AQuoting)
{
  // "=1+2" becomes "'=1+2". A leading CR gets the mark and also forces quotes, since the cell
  // contains a CR.
  QString cell = IsCsvFormulaStart(AText) ? u'\'' + AText : AText;
  if (AQuoting == TCsvQuoting::WhereNeeded && !cell.contains(u',') && !cell.contains(u'"') && !cell.contains(u'\r') &&
      !cell.contains(u'\n'))
    return cell;
  // Inner quotes are doubled, so a"b becomes "a""b".
  return u'"' + cell.replace(u'"', u"\"\""_s) + u'"';
}
