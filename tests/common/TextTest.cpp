/*
 * Pins down the text helpers: trimming of control characters, case folding limited to ASCII in
 * name comparison, search and replacement, translation of classic date format codes, and the
 * {ENTER} line-break encoding.
 */
#include "common/CommonText.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(Text, TrimStripsEveryControlAndSpaceButNotOtherBlanks)
{
  // Every control code and space is trimmed from both ends, tabs and line breaks included; the
  // inner space stays.
  EXPECT_EQ(Trim(u"\x01\t a b \r\n\x1f"_s), u"a b"_s);
  // U+00A0 and U+0085 are above U+0020 and stay.
  EXPECT_EQ(Trim(QString(QChar(0xA0)) + u"x"_s), QString(QChar(0xA0)) + u"x"_s);
  EXPECT_EQ(Trim(u"   "_s), QString());
}

TEST(Text, NameComparisonFoldsAsciiOnly)
{
  EXPECT_TRUE(SameText(u"PC-Äa"_s, u"pc-Äa"_s));
  EXPECT_FALSE(SameText(u"Ä"_s, u"ä"_s));
  EXPECT_LT(CompareText(u"a"_s, u"B"_s), 0);
  // A case-insensitive search returning a zero-based index: the percent sign and "computer_" take
  // ten characters, so NAME is found at 10.
  EXPECT_EQ(PosText(u"NAME"_s, u"%computer_name%"_s), 10);
  // Both case forms are replaced, and the inserted text, which contains the pattern again, is not
  // scanned a second time.
  EXPECT_EQ(ReplaceText(u"%A% and %a%"_s, u"%a%"_s, u"%a%x"_s), u"%a%x and %a%x"_s);
}

TEST(Text, ClassicDateFormatsTranslate)
{
  const QDateTime when(QDate(2026, 3, 7), QTime(14, 5, 9, 42));
  struct Case
  {
    QString Classic, Expected;
  };
  for (const Case &c : {Case{u"yyyy-mm-dd hh:nn:ss.zzz"_s, u"2026-03-07 14:05:09.042"_s},
                        Case{u"yyyymmdd"_s, u"20260307"_s}, Case{u"dd.mm.yy 'at' h:nn"_s, u"07.03.26 at 14:05"_s}})
    EXPECT_EQ(FormatDateTimeClassic(c.Classic, when), c.Expected) << c.Classic.toStdString();
}

TEST(Text, LineBreaksEncodeAsEnter)
{
  // CR LF, a lone LF and a lone CR each become one {ENTER}; decoding gives CR LF, so a lone break
  // comes back as CR LF.
  EXPECT_EQ(EncodeLineBreaks(u"a\r\nb\nc\rd"_s), u"a{ENTER}b{ENTER}c{ENTER}d"_s);
  EXPECT_EQ(DecodeLineBreaks(u"a{ENTER}b"_s), u"a\r\nb"_s);
}
