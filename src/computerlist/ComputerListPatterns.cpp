/*
 * Expands a name pattern into computer names and builds what the dialog shows for it.
 * TokenizePattern splits the text into literal, list and range tokens, with ParseRange checking
 * each bracket. ExpandTokens then walks every combination, asking TTokenValues for each token's
 * value by index. ExpandPattern joins the two steps, and BuildPatternPreview adds the group and
 * computer name checks and the count line.
 */
#include "computerlist/ComputerListPatterns.h"

#include "common/CommonFormat.h"
#include "common/CommonText.h"
#include "computerlist/ComputerListModel.h"
#include "languages/LanguagesTranslation.h"

#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// True only for a non-empty run of ASCII letters; mixed case such as "aZ" passes, while a digit,
// blank or other letter sends the bracket down the numeric path.
bool IsAsciiLetters(const QString &AText)
{
  if (AText.isEmpty())
    return false;
  for (const QChar c : AText) {
    const char16_t u = c.unicode();
    if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z')))
      return false;
  }
  return true;
}

// Plain decimal digits only (no sign, blank, "0x" or digit of another
// script), within 32 bits.
std::optional<std::int64_t> StrictDecimal(const QString &AText)
{
  // Ten digits are enough for any 32-bit value, and at most 9 999 999 999 they cannot overflow the
  // 64-bit sum before the bound below refuses, for example, "4294967295".
  if (AText.isEmpty() || AText.size() > 10)
    return std::nullopt;
  std::int64_t value = 0;
  for (const QChar c : AText) {
    if (c.unicode() < u'0' || c.unicode() > u'9')
      return std::nullopt;
    value = value * 10 + (c.unicode() - u'0');
  }
  if (value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return value;
}

bool ParseRange(const QString &AContent, TPatternToken &AToken, QString &AError)
{
  QString rangeText = AContent;
  // The step is optional: a missing one, or one that is zero, negative or not plain digits, leaves
  // it at 1, so "[1-5:x]" counts by one.
  AToken.Step = 1;
  const qsizetype colon = AContent.indexOf(u':');
  if (colon >= 0) {
    rangeText = AContent.left(colon);
    const std::optional<std::int64_t> step = StrictDecimal(AContent.mid(colon + 1));
    if (step && *step > 0)
      AToken.Step = *step;
  }
  const qsizetype dash = rangeText.indexOf(u'-');
  if (dash < 0) {
    AError = Format(T(u"Invalid range format \"[%s]\". Expected [start-end] or [start-end:step]"_s), AContent);
    return false;
  }
  const QString startText = rangeText.left(dash);
  const QString endText = rangeText.mid(dash + 1);
  AToken.Value = AContent;
  // The start's length is the padding width: "[01-10]" gives width 2 and so 01, 02, ..., 10, while
  // "[1-10]" pads nothing. Letters are padded with the zero letter instead.
  AToken.MinWidth = std::int32_t(startText.size());
  // Both ends must be letters of the same length; "[a-zz]" falls through to the numeric path and
  // fails on its start "a".
  if (IsAsciiLetters(startText) && IsAsciiLetters(endText) && startText.size() == endText.size()) {
    if (startText.size() > MaxAlphaRangeWidth) {
      AError =
        Format(T(u"Alphabetic range is too wide (at most %d letters): \"[%s]\""_s), MaxAlphaRangeWidth, AContent);
      return false;
    }
    AToken.TokenType = ttAlphaRange;
    // Case comes from the start's first letter alone, and AlphaToNumber ignores case, so "[A-z]"
    // gives the upper-case letters A to Z.
    AToken.IsUpperCase = startText.at(0).unicode() >= u'A' && startText.at(0).unicode() <= u'Z';
    AToken.RangeStart = AlphaToNumber(startText);
    AToken.RangeEnd = AlphaToNumber(endText);
    if (AToken.RangeEnd < AToken.RangeStart) {
      AError = Format(T(u"Range start (%s) is greater than end (%s)"_s), startText, endText);
      return false;
    }
    return true;
  }
  const std::optional<std::int64_t> start = StrictDecimal(startText);
  if (!start) {
    AError = Format(T(u"Invalid range start value \"%s\""_s), startText);
    return false;
  }
  const std::optional<std::int64_t> end = StrictDecimal(endText);
  if (!end) {
    AError = Format(T(u"Invalid range end value \"%s\""_s), endText);
    return false;
  }
  if (*end < *start) {
    AError = Format(T(u"Range start (%d) is greater than end (%d)"_s), *start, *end);
    return false;
  }
  AToken.TokenType = ttRange;
  AToken.RangeStart = *start;
  AToken.RangeEnd = *end;
  return true;
}

// Writes AValue in base 26 with letters as digits, then pads on the left with the zero letter: 27
// at width 1 gives "bb" (27 % 26 = 1 is the last letter, 27 / 26 = 1 the one before), and 2 at
// width 3 gives "aac".
QString AlphaText(std::int64_t AValue, int AMinWidth, bool AUpper)
{
  const char16_t base = AUpper ? u'A' : u'a';
  QString text;
  do {
    text.prepend(QChar(char16_t(base + AValue % 26)));
    AValue /= 26;
  } while (AValue > 0);
  while (text.size() < AMinWidth)
    text.prepend(QChar(base));
  return text;
}

// One token's values, taken by index so that a range is never spelled out.
class TTokenValues
{
public:
  explicit TTokenValues(const TPatternToken &AToken) : FToken(AToken)
  {
    switch (AToken.TokenType) {
    case ttLiteral:
      FCount = 1;
      break;
    case ttIteration:
      // Items are trimmed, so "{a, b}" gives "a" and "b"; an empty item as in "{a,}" stays as an
      // empty value. split yields at least one part, so the count is never zero.
      for (const QString &part : AToken.Value.split(u','))
        FParts << Trim(part);
      FCount = FParts.size();
      break;
    case ttRange:
    case ttAlphaRange:
      // The stepped values that do not pass the end: "[1-10:3]" gives (10 - 1) / 3 + 1 = 4 values
      // (1, 4, 7, 10), and "[1-10:4]" gives 3 (1, 5, 9).
      FCount = (AToken.RangeEnd - AToken.RangeStart) / AToken.Step + 1;
      break;
    }
  }
  std::int64_t Count() const { return FCount; }
  QString At(std::int64_t AIndex) const
  {
    switch (FToken.TokenType) {
    case ttLiteral:
      return FToken.Value;
    case ttIteration:
      return FParts.at(qsizetype(AIndex));
    case ttRange:
      return QString::number(FToken.RangeStart + AIndex * FToken.Step).rightJustified(FToken.MinWidth, u'0');
    case ttAlphaRange:
      return AlphaText(FToken.RangeStart + AIndex * FToken.Step, FToken.MinWidth, FToken.IsUpperCase);
    }
    return QString();
  }

private:
  const TPatternToken &FToken;
  QStringList FParts;
  std::int64_t FCount = 0;
};

// Walks the combinations like an odometer, the last token turning fastest.
// Every combination counts against the limit, an empty one too: a pattern
// of many empty list items costs no more than one of as many names.
// Answers whether combinations were left over.
bool ExpandTokens(const std::vector<TPatternToken> &ATokens, QStringList &ANames)
{
  std::vector<TTokenValues> values;
  values.reserve(ATokens.size());
  for (const TPatternToken &token : ATokens)
    values.emplace_back(token);
  const std::size_t count = values.size();
  std::vector<std::int64_t> index(count, 0);
  // prefix[k]: the text of the tokens before k in the current combination.
  std::vector<QString> prefix(count + 1);
  for (std::size_t k = 0; k < count; ++k)
    prefix[k + 1] = prefix[k] + values[k].At(0);
  int visited = 0;
  for (;;) {
    // Checked only after the advance below found a further combination, so exactly MaxPatternNames
    // combinations end with false, and true means one was left over.
    if (visited >= MaxPatternNames)
      return true;
    ++visited;
    if (!prefix[count].isEmpty())
      ANames << prefix[count];
    std::size_t k = count;
    // Carries like an odometer: each token from the right that is on its last value goes back to
    // 0. With counts 2 and 3 and indexes (0, 2), the second resets and the first moves to 1.
    while (k > 0 && index[k - 1] + 1 >= values[k - 1].Count())
      index[--k] = 0;
    if (k == 0)
      return false;
    ++index[k - 1];
    // Only the prefixes from the changed token onwards are rebuilt; those before it still hold.
    for (std::size_t j = k - 1; j < count; ++j)
      prefix[j + 1] = prefix[j] + values[j].At(index[j]);
  }
}

} // namespace

// There is no leading-zero rule, so "a", "aa" and "aaa" all give 0; the range's MinWidth keeps
// their texts apart.
std::int64_t AlphaToNumber(const QString &AText)
{
  std::int64_t number = 0;
  for (const QChar c : AText)
    number = number * 26 + (AsciiLowerChar(c).unicode() - u'a');
  return number;
}

bool TokenizePattern(const QString &APattern, std::vector<TPatternToken> &ATokens, QString &AError)
{
  ATokens.clear();
  QString literal;
  auto flushLiteral = [&] {
    if (!literal.isEmpty()) {
      TPatternToken token;
      token.TokenType = ttLiteral;
      token.Value = literal;
      ATokens.push_back(token);
      literal.clear();
    }
  };
  qsizetype i = 0;
  while (i < APattern.size()) {
    const QChar c = APattern.at(i);
    if (c == u'[') {
      flushLiteral();
      // The first ']' after the '[' closes it, so brackets do not nest: "[1-[2]]" fails on the end
      // value "[2" before the last ']' is reached.
      const qsizetype close = APattern.indexOf(u']', i + 1);
      if (close < 0) {
        AError = T(u"Unclosed bracket \"[\""_s);
        return false;
      }
      TPatternToken token;
      if (!ParseRange(APattern.mid(i + 1, close - i - 1), token, AError))
        return false;
      ATokens.push_back(token);
      i = close + 1;
    } else if (c == u'{') {
      flushLiteral();
      const qsizetype close = APattern.indexOf(u'}', i + 1);
      if (close < 0) {
        AError = T(u"Unclosed brace \"{\""_s);
        return false;
      }
      // "{}" is refused here, but "{,}" passes with only empty items, which ExpandPattern then
      // reports as producing no results.
      if (close == i + 1) {
        AError = T(u"Empty iteration pattern \"{}\""_s);
        return false;
      }
      TPatternToken token;
      token.TokenType = ttIteration;
      token.Value = APattern.mid(i + 1, close - i - 1);
      ATokens.push_back(token);
      i = close + 1;
    } else if (c == u']' || c == u'}') {
      AError = Format(T(u"Unexpected closing bracket \"%s\""_s), QString(c));
      return false;
    } else {
      literal += c;
      ++i;
    }
  }
  flushLiteral();
  return true;
}

TPatternExpansionResult ExpandPattern(const QString &APattern)
{
  TPatternExpansionResult result;
  if (Trim(APattern).isEmpty()) {
    result.ErrorMessage = T(u"Pattern can't be empty"_s);
    return result;
  }
  std::vector<TPatternToken> tokens;
  if (!TokenizePattern(APattern, tokens, result.ErrorMessage))
    return result;
  result.LimitReached = ExpandTokens(tokens, result.Names);
  if (result.Names.isEmpty()) {
    result.ErrorMessage = T(u"Pattern produced no results"_s);
    return result;
  }
  result.Success = true;
  return result;
}

TPatternPreview BuildPatternPreview(const QString &AGroupName, const QString &APattern)
{
  TPatternPreview preview;
  // Clears any names and sets both Error and the count line, returning a copy so that each failing
  // check ends in one return.
  auto fail = [&preview](const QString &AError) {
    preview.Names.clear();
    preview.Error = AError;
    preview.CountText = Format(u"%s: %s"_s, T(u"Error"_s), AError);
    return preview;
  };
  const QString group = Trim(AGroupName);
  if (!group.isEmpty()) {
    if (!TComputerList::IsValidGroupName(group))
      return fail(Format(T(u"Invalid group name: \"%s\""_s), group));
    preview.GroupName = group;
  }
  const QString pattern = Trim(APattern);
  if (pattern.isEmpty()) {
    preview.CountText = T(u"Enter a pattern above"_s);
    return preview;
  }
  TPatternExpansionResult expanded = ExpandPattern(pattern);
  if (!expanded.Success)
    return fail(expanded.ErrorMessage);
  for (const QString &name : std::as_const(expanded.Names))
    if (!TComputerList::IsValidComputerName(name))
      return fail(Format(T(u"Invalid computer name: \"%s\""_s), name));
  preview.Names = std::move(expanded.Names);
  const auto count = preview.Names.size();
  // Exactly MaxPatternNames names can come out without LimitReached; both cases show the limit
  // line.
  if (count >= MaxPatternNames || expanded.LimitReached)
    preview.CountText = Format(T(u"%d computers (limit reached)"_s), count);
  else if (count > MaxPatternPreviewRows)
    preview.CountText = Format(T(u"%d computer(s) will be added (showing first %d)"_s), count, MaxPatternPreviewRows);
  else
    preview.CountText = Format(T(u"%d computer(s) will be added"_s), count);
  return preview;
}
