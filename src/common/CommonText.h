#pragma once

#include <QDateTime>
#include <QString>

// Text helpers shared by every subsystem.

// Strips every character <= U+0020 from both ends (QString::trimmed strips a
// different set: it keeps control characters and strips U+0085, U+00A0...).
QString Trim(const QString &AText);
QString TrimLeft(const QString &AText);
QString TrimRight(const QString &AText);

// Name comparison that folds the ASCII letters A-Z only, so that results do
// not depend on the locale (Qt::CaseInsensitive folds all of Unicode).
QChar AsciiLowerChar(QChar AChar);
QString AsciiLower(const QString &AText);
int CompareText(const QString &A, const QString &B);
bool SameText(const QString &A, const QString &B);
bool StartsText(const QString &ASubText, const QString &AText);
// Index of the first occurrence of ASubText in AText from AFrom, ASCII-folded; -1 if none.
qsizetype PosText(const QString &ASubText, const QString &AText, qsizetype AFrom = 0);
// Replaces every occurrence of AOld (ASCII-folded) by ANew in one left-to-right pass.
QString ReplaceText(const QString &AText, const QString &AOld, const QString &ANew);

// Translates a date/time pattern in the classic notation ("yyyy-mm-dd hh:nn:ss.zzz":
// m = month, n = minute, h = 24-hour hour) into Qt's notation.
QString ClassicToQtDateTimeFormat(const QString &AClassicFormat);
QString FormatDateTimeClassic(const QString &AClassicFormat, const QDateTime &ADateTime);

// Line breaks in single-line stored values are written as "{ENTER}".
QString EncodeLineBreaks(const QString &AText);
QString DecodeLineBreaks(const QString &AText);

// One cell of any CSV the program writes or copies. A cell that starts with
// "=", "+", "-", "@", a tab or a CR gets a leading "'", so that a spreadsheet
// shows it instead of computing it. It is then put in double quotes (inner
// ones doubled): always, or only where a comma, a quote or a line break
// would otherwise end the cell.
enum class TCsvQuoting
{
  Always,
  WhereNeeded,
};
bool IsCsvFormulaStart(const QString &AText);
QString CsvCell(const QString &AText, TCsvQuoting AQuoting);
