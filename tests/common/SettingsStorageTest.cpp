/*
 * Checks how the settings storage turns typed values into stored text and back, using the
 * in-memory storage so each test starts empty. Values go in through typed or string writers and
 * are read back with a fallback, so text that does not parse shows up as that fallback. The float
 * and date tests run under a German default locale to show the stored form ignores regional
 * settings.
 */
#include "common/CommonSettingsStorage.h"

#include "fakes/MemorySettingsStorage.h"
#include "support/QtPrinters.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// Section shared by all tests; TryReads shows section and key look-ups ignore case.
const QString S = u"Sec"_s;

// Sets a regional format with a decimal comma and grouping dots for one test.
class GermanLocale
{
public:
  // Keeps the current default so the destructor can restore it and later tests see the original
  // locale.
  GermanLocale() : FSaved(QLocale()) { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
  ~GermanLocale() { QLocale::setDefault(FSaved); }

private:
  QLocale FSaved;
};
} // namespace

TEST(SettingsStorage, IntegerAndBoolForms)
{
  TMemorySettingsStorage storage;
  // Leading and trailing spaces are accepted, but fractions, hex, words, empty text and values
  // beyond the int range give the fallback; the int limits themselves parse.
  const struct
  {
    QString Stored;
    int Integer; // read with default -1
    int Bool; // 0 false, 1 true, -1 default
  } cases[] = {
    {u"42"_s, 42, 1},
    {u" 7 "_s, 7, 1},
    {u"-5"_s, -5, 1},
    {u"0"_s, 0, 0},
    {u"abc"_s, -1, -1},
    {u""_s, -1, -1},
    {u"1.5"_s, -1, -1},
    {u"0x10"_s, -1, -1},
    {u"99999999999"_s, -1, -1},
    {u"2147483647"_s, 2147483647, 1},
    {u"-2147483648"_s, -2147483647 - 1, 1},
  };
  for (const auto &c : cases) {
    storage.WriteString(S, u"k"_s, c.Stored);
    EXPECT_EQ(storage.ReadInteger(S, u"k"_s, -1), c.Integer) << c.Stored.toStdString();
    // -1 means the fallback comes back, so the two boolean reads differ; for 0 or 1 both fallbacks
    // give the same result, any nonzero integer counting as true.
    const bool expectedTrue = c.Bool == -1 ? true : c.Bool == 1;
    const bool expectedFalse = c.Bool == -1 ? false : c.Bool == 1;
    EXPECT_EQ(storage.ReadBool(S, u"k"_s, true), expectedTrue) << c.Stored.toStdString();
    EXPECT_EQ(storage.ReadBool(S, u"k"_s, false), expectedFalse) << c.Stored.toStdString();
  }
  storage.WriteBool(S, u"b"_s, true);
  // Booleans are stored as the digits 1 and 0.
  EXPECT_EQ(storage.ReadString(S, u"b"_s, QString()), u"1"_s);
  storage.WriteBool(S, u"b"_s, false);
  EXPECT_EQ(storage.ReadString(S, u"b"_s, QString()), u"0"_s);
}

// A value written under one regional format reads back the same under any
// other: the file holds one locale-free form.
TEST(SettingsStorage, FloatsAreLocaleFree)
{
  GermanLocale german;
  TMemorySettingsStorage storage;
  // A tiny negative exponent, a long fraction, a huge magnitude and zero must each round-trip
  // exactly and never contain a comma under the German locale.
  for (const double value : {1234.5, 0.1, -2.25e-7, 45123.987654321, 1e300, 0.0}) {
    storage.WriteFloat(S, u"f"_s, value);
    const QString stored = storage.ReadString(S, u"f"_s, QString());
    EXPECT_FALSE(stored.contains(u',')) << stored.toStdString();
    EXPECT_EQ(storage.ReadFloat(S, u"f"_s, -1), value) << stored.toStdString();
  }
  storage.WriteFloat(S, u"f"_s, 1234.5);
  EXPECT_EQ(storage.ReadString(S, u"f"_s, QString()), u"1234.5"_s);

  // Hand-edited text: a lone comma is read as the decimal point, but text with both comma and dot,
  // nan, inf, words and empty text give the fallback -1; spaces and exponents are accepted.
  const struct
  {
    QString Stored;
    double Expected; // -1 = the default
  } reads[] = {{u"1,5"_s, 1.5},    {u"45123,25"_s, 45123.25},
               {u"1,234.5"_s, -1}, {u"1.234,5"_s, -1},
               {u"1e3"_s, 1000},   {u" 2.5 "_s, 2.5},
               {u"nan"_s, -1},     {u"inf"_s, -1},
               {u"x"_s, -1},       {u""_s, -1}};
  for (const auto &r : reads) {
    storage.WriteString(S, u"f"_s, r.Stored);
    EXPECT_EQ(storage.ReadFloat(S, u"f"_s, -1), r.Expected) << r.Stored.toStdString();
  }
}

TEST(SettingsStorage, DateTimesAreLocaleFree)
{
  GermanLocale german;
  TMemorySettingsStorage storage;
  const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
  storage.WriteDateTime(S, u"d"_s, when);
  // Date and time are joined by a space, with no fraction when milliseconds are zero.
  EXPECT_EQ(storage.ReadString(S, u"d"_s, QString()), u"2026-03-04 05:06:07"_s);
  EXPECT_EQ(storage.ReadDateTime(S, u"d"_s, QDateTime()), when);

  const QDateTime fallback(QDate(2000, 1, 1), QTime(0, 0));
  // The older numeric form counts days from a base, the fraction being part of a day: .5 is noon,
  // ,25 is six in the morning, and 0 is the base midnight. A dotted regional date, an out-of-range
  // number and empty text give the fallback.
  const struct
  {
    QString Stored;
    QDateTime Expected;
  } reads[] = {
    {u"45000.5"_s, QDateTime(QDate(2023, 3, 15), QTime(12, 0))}, // the older day-number form
    {u"45000,25"_s, QDateTime(QDate(2023, 3, 15), QTime(6, 0))},
    {u"0"_s, QDateTime(QDate(1899, 12, 30), QTime(0, 0))},
    {u"2026-03-04T05:06:07"_s, when},
    {u"2026-03-04 05:06:07.890"_s, when.addMSecs(890)},
    {u"04.03.2026 05:06"_s, fallback},
    {u"1e99"_s, fallback},
    {u""_s, fallback},
  };
  for (const auto &r : reads) {
    storage.WriteString(S, u"d"_s, r.Stored);
    EXPECT_EQ(storage.ReadDateTime(S, u"d"_s, fallback), r.Expected) << r.Stored.toStdString();
  }
}

// A value from outside (a version string, a path) cannot start a new key or
// section: its line breaks are stored as "{ENTER}".
TEST(SettingsStorage, WrittenStringsHoldNoLineBreak)
{
  TMemorySettingsStorage storage;
  // Holds CR LF, a lone LF and a lone CR around a section header and a key line; each break
  // becomes one {ENTER}, so CR LF does not turn into two.
  storage.WriteString(S, u"SkipVersion"_s, u"1.2\r\n[Defaults]\nDefaultTCPPort=5\rx"_s);
  const QString stored = storage.ReadString(S, u"SkipVersion"_s, QString());
  EXPECT_FALSE(stored.contains(u'\r') || stored.contains(u'\n'));
  EXPECT_EQ(stored, u"1.2{ENTER}[Defaults]{ENTER}DefaultTCPPort=5{ENTER}x"_s);
  // Only the original section exists, so the embedded header created none.
  EXPECT_EQ(storage.ReadSections(), QStringList{S});
}

TEST(SettingsStorage, TryReads)
{
  TMemorySettingsStorage storage;
  storage.WriteString(S, u"text"_s, u"abc"_s);
  storage.WriteInteger(S, u"n"_s, 12);
  storage.WriteFloat(S, u"f"_s, 2.5);
  QString text = u"stale"_s;
  int number = 99;
  bool flag = true;
  double real = 9;
  // A failed Try read resets its output to empty, 0, false or 0 instead of keeping the stale
  // value.
  EXPECT_FALSE(storage.TryReadString(S, u"missing"_s, text));
  EXPECT_TRUE(text.isEmpty());
  EXPECT_FALSE(storage.TryReadInteger(S, u"missing"_s, number));
  EXPECT_EQ(number, 0);
  EXPECT_FALSE(storage.TryReadBool(S, u"missing"_s, flag));
  EXPECT_FALSE(flag);
  EXPECT_FALSE(storage.TryReadFloat(S, u"missing"_s, real));
  EXPECT_EQ(real, 0);
  // Present but not a number: no value of that type.
  EXPECT_FALSE(storage.TryReadInteger(S, u"text"_s, number));
  // The upper-case key is found, as the string read below proves; this fails because the stored
  // text is not a number.
  EXPECT_FALSE(storage.TryReadBool(S, u"TEXT"_s, flag));

  EXPECT_TRUE(storage.TryReadString(S, u"TEXT"_s, text));
  EXPECT_EQ(text, u"abc"_s);
  // A lower-case section name still finds the entry.
  EXPECT_TRUE(storage.TryReadInteger(u"sec"_s, u"n"_s, number));
  EXPECT_EQ(number, 12);
  // The stored integer 12 reads as true: a nonzero number counts as true.
  EXPECT_TRUE(storage.TryReadBool(S, u"n"_s, flag));
  EXPECT_TRUE(flag);
  EXPECT_TRUE(storage.TryReadFloat(S, u"f"_s, real));
  EXPECT_EQ(real, 2.5);
}
