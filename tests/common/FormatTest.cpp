/*
 * Checks that Format fills printf-style placeholders from QString and number arguments, and that
 * TLogger::SafeFormat, given a vector of TFormatArg, returns the format unchanged with an error
 * note when the placeholders and arguments don't match.
 */
#include "common/CommonFormat.h"
#include "logging/LoggingLogger.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(Format, PlaceholdersBehaveAsPrintf)
{
  EXPECT_EQ(Format(u"%s=%d"_s, u"n"_s, 42), u"n=42"_s);
  EXPECT_EQ(Format(u"%.1f%%"_s, 12.345), u"12.3%"_s);
  EXPECT_EQ(Format(u"0x%x / %.8X"_s, 0x6ba, 0xbeefu), u"0x6ba / 0000BEEF"_s);
  EXPECT_EQ(Format(u"%.2d.%.2d"_s, 26, 8), u"26.08"_s);
  EXPECT_EQ(Format(u"[%-4s][%4s]"_s, u"ab"_s, u"cd"_s), u"[ab  ][  cd]"_s);
  EXPECT_EQ(Format(u"%s"_s, u"Grüße 😀"_s), u"Grüße 😀"_s);
  // Only the last four characters are compared, because the prefix and zero padding that %p
  // produces differ between platforms.
  EXPECT_EQ(Format(u"%p"_s, reinterpret_cast<const void *>(0x1234)).right(4), u"1234"_s);
}

// The logger never raises on a bad format; it logs the format with a note.
TEST(Format, FallbacksOfTheLogger)
{
  struct Case
  {
    QString Format;
    std::vector<TFormatArg> Args;
    QString Expected;
  };
  const QString bad = u" [Format error: invalid arguments]"_s;
  // Not every type mismatch falls back: an int given to %.1f is converted, so 3 becomes 3.0, and
  // "%%" needs no argument.
  const std::vector<Case> cases = {
    {u"%d"_s, {u"text"_s}, u"%d"_s + bad},
    {u"%s"_s, {7}, u"%s"_s + bad},
    {u"%s and %s"_s, {u"one"_s}, u"%s and %s"_s + bad},
    {u"%d"_s, {}, u"%d"_s + bad},
    {u"%p"_s, {1.5}, u"%p"_s + bad},
    {u"trailing %"_s, {}, u"trailing %"_s + bad},
    {u"%q"_s, {1}, u"%q"_s + bad},
    {u"%*d"_s, {u"x"_s, 1}, u"%*d"_s + bad},
    {u"%.1f"_s, {3}, u"3.0"_s},
    {u"100%%"_s, {}, u"100%"_s},
  };
  for (const Case &c : cases)
    EXPECT_EQ(TLogger::SafeFormat(c.Format, c.Args), c.Expected) << c.Format.toStdString();
}
