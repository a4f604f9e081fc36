/*
 * Checks the computer-name pattern expander and the preview built on it against tables of patterns
 * and their expected names, error texts and preview labels. ExpandPattern is called through two
 * helpers that each assert one outcome, so every table row checks only its output. The last test
 * covers the cap on generated names, how combinations that yield empty names count toward it, and
 * BuildPatternPreview, which also trims and validates the group and pattern.
 */
#include "computerlist/ComputerListPatterns.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A failed expansion is recorded as a non-fatal failure, with the pattern and its error, and the
// test goes on to compare whatever names came back.
QStringList Names(const QString &APattern)
{
  const TPatternExpansionResult result = ExpandPattern(APattern);
  EXPECT_TRUE(result.Success) << APattern.toStdString() << ": " << result.ErrorMessage.toStdString();
  return result.Names;
}

// An error must come with no names, so a partial result never travels alongside a failure.
QString Error(const QString &APattern)
{
  const TPatternExpansionResult result = ExpandPattern(APattern);
  EXPECT_FALSE(result.Success) << APattern.toStdString();
  EXPECT_TRUE(result.Names.isEmpty());
  return result.ErrorMessage;
}

} // namespace

TEST(ComputerListPatterns, Expansions)
{
  struct Case
  {
    QString Pattern;
    QStringList Names;
  };
  // The step is added to the start until it passes the end: "[1-10:3]" gives 1, 4, 7, 10. Letter
  // ranges count like base-26 digits, so "[az-bb]" gives az, ba, bb. A step of 0 or a non-number
  // falls back to 1, and an empty alternative such as the middle one in "{a,,b}" adds only the
  // prefix.
  const Case cases[] = {
    {u"server[01-03]"_s, {u"server01"_s, u"server02"_s, u"server03"_s}},
    {u"server[1-10:3]"_s, {u"server1"_s, u"server4"_s, u"server7"_s, u"server10"_s}},
    {u"[8-10]"_s, {u"8"_s, u"9"_s, u"10"_s}},
    {u"[a-c]"_s, {u"a"_s, u"b"_s, u"c"_s}},
    {u"[A-C]"_s, {u"A"_s, u"B"_s, u"C"_s}},
    {u"[Aa-Ac]"_s, {u"AA"_s, u"AB"_s, u"AC"_s}},
    {u"[az-bb]"_s, {u"az"_s, u"ba"_s, u"bb"_s}},
    {u"{a,b}[1-2]"_s, {u"a1"_s, u"a2"_s, u"b1"_s, u"b2"_s}},
    {u"{ a , b }x"_s, {u"ax"_s, u"bx"_s}},
    {u"pc{a,,b}"_s, {u"pca"_s, u"pc"_s, u"pcb"_s}},
    {u"[1-5:0]"_s, {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s}},
    {u"[1-3:x]"_s, {u"1"_s, u"2"_s, u"3"_s}},
    {u"a{x,x}"_s, {u"ax"_s, u"ax"_s}}, // repeats stay
    {u"  p c  "_s, {u"  p c  "_s}}, // untrimmed here; the dialog trims
    // The last value of a range at the 32-bit limit: a 32-bit counter
    // would wrap past it and never end.
    {u"[2147483646-2147483647:5]"_s, {u"2147483646"_s}},
    {u"[2147483647-2147483647]"_s, {u"2147483647"_s}},
    {u"[zzzzzy-zzzzzz]"_s, {u"zzzzzy"_s, u"zzzzzz"_s}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Names(c.Pattern), c.Names) << c.Pattern.toStdString();
  // Two letters from a to z give 26 * 26 = 676 names. removeDuplicates returns how many it
  // dropped, so 0 means every name is distinct.
  EXPECT_EQ(Names(u"[aa-zz]"_s).size(), 676);
  EXPECT_EQ(Names(u"[aa-zz]"_s).removeDuplicates(), 0);
}

TEST(ComputerListPatterns, Errors)
{
  struct Case
  {
    QString Pattern;
    QString Error;
  };
  // "{,}" yields only empty names, which are not kept, so it counts as no result rather than as
  // two blank computers. "2147483648" is one past the largest signed 32-bit value and is refused
  // as a bad end value.
  const Case cases[] = {
    {u"   "_s, u"Pattern can't be empty"_s},
    {u"[10-1]"_s, u"Range start (10) is greater than end (1)"_s},
    {u"[c-a]"_s, u"Range start (c) is greater than end (a)"_s},
    {u"[a-10]"_s, u"Invalid range start value \"a\""_s},
    {u"[1-b]"_s, u"Invalid range end value \"b\""_s},
    {u"[1_5]"_s, u"Invalid range format \"[1_5]\". Expected [start-end] or [start-end:step]"_s},
    {u"{}"_s, u"Empty iteration pattern \"{}\""_s},
    {u"x]"_s, u"Unexpected closing bracket \"]\""_s},
    {u"x}"_s, u"Unexpected closing bracket \"}\""_s},
    {u"[1-3"_s, u"Unclosed bracket \"[\""_s},
    {u"{a,b"_s, u"Unclosed brace \"{\""_s},
    {u"{,}"_s, u"Pattern produced no results"_s},
    // Strictly decimal: no sign, blank, hex or other digits.
    {u"[+1-3]"_s, u"Invalid range start value \"+1\""_s},
    {u"[ 1-3]"_s, u"Invalid range start value \" 1\""_s},
    {u"[1-3 ]"_s, u"Invalid range end value \"3 \""_s},
    {u"[0x1-3]"_s, u"Invalid range start value \"0x1\""_s},
    {u"[\uFF11-3]"_s, u"Invalid range start value \"\uFF11\""_s},
    {u"[1-2147483648]"_s, u"Invalid range end value \"2147483648\""_s},
    // Seven letters would count past 32 bits.
    {u"[aaaaaaa-zzzzzzz]"_s, u"Alphabetic range is too wide (at most 6 letters): \"[aaaaaaa-zzzzzzz]\""_s},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Error(c.Pattern), c.Error) << c.Pattern.toStdString();
}

TEST(ComputerListPatterns, LimitAndPreview)
{
  // The pattern has 100 * 100 * 100 combinations. Output is cut at MaxPatternNames, which the
  // preview row below expects to be 10000. That means exactly the first start value, 1, taken with
  // all 100 * 100 of the others, so the last name is "1" "100" "100".
  const TPatternExpansionResult big = ExpandPattern(u"[1-100][1-100][1-100]"_s);
  ASSERT_TRUE(big.Success);
  ASSERT_EQ(big.Names.size(), MaxPatternNames);
  EXPECT_EQ(big.Names.last(), u"1100100"_s); // 1, 1..100, 1..100 in order

  // The limit counts combinations, empty ones too, so that lists of empty
  // items end as soon as lists of names would (not after 10^9 combinations).
  const QString manyEmpty = u"{,,,,,,,,,}"_s.repeated(9);
  // Nine groups of ten empty choices make 10^9 combinations, all empty. Expansion must stop at the
  // cap and then report no results.
  EXPECT_EQ(Error(manyEmpty), u"Pattern produced no results"_s);
  // With "{,a}" the very first combination picks the empty choice everywhere and yields an empty
  // name. So the first 10000 combinations give 9999 names, and the rest are cut.
  const QString firstEmpty = u"{,a}"_s.repeated(14);
  const TPatternExpansionResult cut = ExpandPattern(firstEmpty);
  EXPECT_EQ(cut.Names.size(), MaxPatternNames - 1);
  EXPECT_TRUE(cut.LimitReached);
  // LimitReached means combinations were left unexpanded, not that the count equals the cap: 100 *
  // 100 is exactly 10000 and sets no flag.
  EXPECT_FALSE(ExpandPattern(u"[1-100][1-100]"_s).LimitReached); // exactly the limit: nothing left over

  struct Case
  {
    QString Group, Pattern;
    qsizetype Count;
    QString GroupName, CountText;
  };
  // Group and pattern are trimmed. Names holds every name even when the text says only 1000 are
  // shown. A slash is refused in a computer name but accepted in a group name. Any error empties
  // Names and GroupName and puts "Error: " before the message.
  const Case cases[] = {
    {u""_s, u"  "_s, 0, u""_s, u"Enter a pattern above"_s},
    {u" Web "_s, u" pc[1-3] "_s, 3, u"Web"_s, u"3 computer(s) will be added"_s},
    {u""_s, u"pc[1-1001]"_s, 1001, u""_s, u"1001 computer(s) will be added (showing first 1000)"_s},
    {u""_s, u"[1-100][1-100][1-100]"_s, 10000, u""_s, u"10000 computers (limit reached)"_s},
    {u""_s, u"{,a}"_s.repeated(14), 9999, u""_s, u"9999 computers (limit reached)"_s},
    {u"10.1.0.0/16"_s, u"pc1"_s, 1, u"10.1.0.0/16"_s, u"1 computer(s) will be added"_s},
    {u""_s, u"pc{a,b:c}"_s, 0, u""_s, u"Error: Invalid computer name: \"pcb:c\""_s},
    {u""_s, u"pc/[1-2]"_s, 0, u""_s, u"Error: Invalid computer name: \"pc/1\""_s},
    {u"a|b"_s, u"pc1"_s, 0, u""_s, u"Error: Invalid group name: \"a|b\""_s},
    {u"a\tb"_s, u"pc1"_s, 0, u""_s, u"Error: Invalid group name: \"a\tb\""_s},
    {u""_s, u"x]"_s, 0, u""_s, u"Error: Unexpected closing bracket \"]\""_s},
  };
  for (const Case &c : cases) {
    const TPatternPreview preview = BuildPatternPreview(c.Group, c.Pattern);
    EXPECT_EQ(preview.Names.size(), c.Count) << c.Pattern.toStdString();
    EXPECT_EQ(preview.GroupName, c.GroupName) << c.Pattern.toStdString();
    EXPECT_EQ(preview.CountText, c.CountText) << c.Pattern.toStdString();
  }
}
