#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The name-pattern language of "Add multiple computers...": literals, comma
// lists {a,b}, numeric ranges [1-10], [01-10], [1-10:2] and letter ranges
// [a-z], [AA-ZZ]. No nesting; the leftmost token varies slowest.

enum TPatternTokenType : std::uint8_t
{
  ttLiteral,
  ttIteration,
  ttRange,
  ttAlphaRange
};

struct TPatternToken
{
  TPatternTokenType TokenType = ttLiteral;
  QString Value;
  // 64-bit so that stepping past the end of a range near the 32-bit limit
  // cannot wrap around into an endless loop.
  std::int64_t RangeStart = 0;
  std::int64_t RangeEnd = 0;
  std::int32_t MinWidth = 0;
  std::int64_t Step = 1;
  bool IsUpperCase = false;
};

struct TPatternExpansionResult
{
  bool Success = false;
  QStringList Names;
  QString ErrorMessage;
  // The expansion stopped at the limit with combinations left over.
  bool LimitReached = false;
};

// Combinations a pattern is expanded to at most, and so names; more are cut
// off silently. An empty combination (all of its list items empty) counts
// too, which bounds the work whatever the pattern.
inline constexpr int MaxPatternNames = 10000;
// Letters of an alphabetic range bound at most (26^6 still fits in 32 bits).
inline constexpr int MaxAlphaRangeWidth = 6;

// The tokens of APattern (not trimmed), or false with the error text.
bool TokenizePattern(const QString &APattern, std::vector<TPatternToken> &ATokens, QString &AError);
// "a" = 0 ... "z" = 25, "ba" = 26, "zz" = 675 (letters are lower-cased first).
std::int64_t AlphaToNumber(const QString &AText);
TPatternExpansionResult ExpandPattern(const QString &APattern);

// What the dialog shows for a group name and a pattern: the trimmed group
// name, the names (all of them, up to the limit; empty on an error), the
// error and the count line.
struct TPatternPreview
{
  QString GroupName;
  QStringList Names;
  QString Error;
  QString CountText;
};
inline constexpr int MaxPatternPreviewRows = 1000;
TPatternPreview BuildPatternPreview(const QString &AGroupName, const QString &APattern);
