/*
 * Tests the message variable parser, a process-wide registry of %name% placeholders that
 * ParseVariables replaces with values from provider functions, with optional caching of those
 * values. The registry and the cache are global, so the fixture's TearDown unregisters every name,
 * registers the built-ins again and re-enables and clears the cache, so that each test starts from
 * the five built-ins. Host and user names are checked against what python3 reports for the system,
 * and the long-time-format helpers are checked against Qt locales.
 */
#include "delivery/SendMessageVariables.h"
#include "support/QtPrinters.h"
#include "support/SetupSkip.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QTime>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

class MessageVariables : public ::testing::Test
{
protected:
  void TearDown() override
  {
    // Every name goes, built-ins included, so a built-in that a test replaced comes back with its
    // own provider.
    for (const QString &name : TMessageVariableParser::GetRegisteredVariables())
      TMessageVariableParser::UnregisterVariable(name);
    TMessageVariableParser::RegisterBuiltInVariables();
    // RegistryAndCache turns caching off, and the next test expects it on.
    TMessageVariableParser::SetCacheEnabled(true);
    TMessageVariableParser::ClearCache();
  }
};

// Runs a one-line python3 script and returns its trimmed standard output; a run that has not
// finished within 10 seconds yields a marker that cannot match any host or user name.
QString Python(const char *ACode)
{
  QProcess process;
  process.start(u"python3"_s, {u"-c"_s, QString::fromUtf8(ACode)});
  if (!process.waitForFinished(10000))
    return u"<python failed>"_s;
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

TEST_F(MessageVariables, BuiltInNamesMatchTheSystem)
{
  if (QStandardPaths::findExecutable(u"python3"_s).isEmpty())
    PP_SKIP_UNLESS_SET_UP("python3 is not installed");
  // Five built-ins is the count after TearDown's reset; the mixed-case placeholders below show
  // that names are matched without regard to case.
  EXPECT_EQ(TMessageVariableParser::GetVariableCount(), 5);
  const QString host = Python("import socket; print(socket.gethostname().split('.')[0])");
  const QString user = Python("import getpass; print(getpass.getuser())");
  // Only the host name's part before the first dot is compared.
  EXPECT_EQ(TMessageVariableParser::ParseVariables(u"From %COMPUTER_NAME% (%user_name%)"_s),
            u"From "_s + host + u" ("_s + user + u')');
}

TEST_F(MessageVariables, DateAndTimeFollowTheRegionalFormats)
{
  const QString date = TMessageVariableParser::ParseVariables(u"%date%"_s);
  // %date% uses the system locale's short date format.
  EXPECT_EQ(date, QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
  const QString text = TMessageVariableParser::ParseVariables(u"%date% %date% | %time% | %time_now%"_s);
  const QStringList parts = text.split(u" | "_s);
  ASSERT_EQ(parts.size(), 3);
  EXPECT_EQ(parts[0], date + u' ' + date);
  EXPECT_FALSE(parts[1].isEmpty());
  EXPECT_FALSE(parts[1].contains(u'%'));
  // The third part must begin with the date and a space, which shows that %time_now% is taken as
  // one name and not as %time% followed by the text _now%.
  EXPECT_TRUE(parts[2].startsWith(date + u' ')) << parts[2].toStdString(); // not "%time%" + "_now%"
}

TEST(MessageVariableTime, TheLongTimeFormatLosesItsZoneWithBracketsAndSpacing)
{
  struct Case
  {
    const char *Locale;
    QString Format, Text; // the text at 19:49:38
  };
  // Each case gives the locale's long format with the zone removed and the text that format gives
  // for 19:49:38; a mismatch prints the locale's unmodified long format.
  const Case cases[] = {
    {"en_US", u"h:mm:ss AP"_s, u"7:49:38 PM"_s}, {"de_DE", u"HH:mm:ss"_s, u"19:49:38"_s},
    {"es_ES", u"H:mm:ss"_s, u"19:49:38"_s}, // "H:mm:ss (t)", not "19:49:38 ()"
    {"fr_FR", u"HH:mm:ss"_s, u"19:49:38"_s},     {"ja_JP", u"H\u6642mm\u5206ss\u79D2"_s, u"19\u664249\u520638\u79D2"_s},
  };
  for (const Case &c : cases) {
    const QLocale locale(QString::fromLatin1(c.Locale));
    const QString format = RegionalLongTimeFormat(locale);
    EXPECT_EQ(format, c.Format) << c.Locale << ": " << locale.timeFormat(QLocale::LongFormat).toStdString();
    EXPECT_EQ(locale.toString(QTime(19, 49, 38), format), c.Text) << c.Locale;
  }
  // Zones in other places and forms; quoted text keeps its letters.
  const std::pair<QString, QString> formats[] = {
    {u"t HH:mm:ss"_s, u"HH:mm:ss"_s},
    {u"HH:mm:ss [tttt]"_s, u"HH:mm:ss"_s},
    {u"HH:mm:ss( t )"_s, u"HH:mm:ss"_s},
    {u"HH 'h' mm 'min' ss 's' t"_s, u"HH 'h' mm 'min' ss 's'"_s},
    {u"HH:mm:ss 'at' 't' t"_s, u"HH:mm:ss 'at' 't'"_s},
    {u"HH:mm:ss"_s, u"HH:mm:ss"_s},
  };
  // RemoveTimeZone drops unquoted runs of t together with any brackets and spacing around them,
  // wherever they stand, but leaves a quoted t in place.
  for (const auto &[format, expected] : formats)
    EXPECT_EQ(RemoveTimeZone(format), expected) << format.toStdString();
}

TEST_F(MessageVariables, ReplacementRules)
{
  int calls = 0;
  // The provider counts its calls and returns text that itself looks like placeholders, so a
  // second scan of the inserted text would show.
  TMessageVariableParser::RegisterVariable(
    u"%who%"_s, [&]() -> QString { return u"%date% and %who%"_s + QString::number(++calls); }, false);
  struct Case
  {
    QString Text;
    QString Expected;
  };
  // In the second case both spellings get the value from call 2, not 2 and 3, so the uncached
  // provider runs once for each ParseVariables call.
  const Case cases[] = {
    {u"Hello %WHO%!"_s, u"Hello %date% and %who%1!"_s}, // inserted values are never scanned again
    {u"%who% %Who%"_s, u"%date% and %who%2 %date% and %who%2"_s}, // one value per expansion
    {u"no placeholders, 100% sure"_s, u"no placeholders, 100% sure"_s},
    {u"%foo% stays"_s, u"%foo% stays"_s},
    {u""_s, u""_s},
  };
  for (const Case &c : cases)
    EXPECT_EQ(TMessageVariableParser::ParseVariables(c.Text), c.Expected) << c.Text.toStdString();
}

TEST_F(MessageVariables, RegistryAndCache)
{
  int calls = 0;
  auto counter = [&] { return QString::number(++calls); };
  TMessageVariableParser::RegisterVariable(u"%n%"_s, counter, true);
  EXPECT_TRUE(TMessageVariableParser::IsVariableRegistered(u"%N%"_s));
  // A name that is not registered is still reported as cacheable.
  EXPECT_TRUE(TMessageVariableParser::IsVariableCacheable(u"%unknown%"_s));
  EXPECT_EQ(TMessageVariableParser::ParseVariables(u"%n%"_s), u"1"_s);
  EXPECT_EQ(TMessageVariableParser::ParseVariables(u"%n%"_s), u"1"_s); // cached
  EXPECT_EQ(TMessageVariableParser::GetCachedCount(), 1);

  // Registering again replaces the provider and drops the cached value.
  TMessageVariableParser::RegisterVariable(
    u"%N%"_s, [] { return u"new"_s; }, true);
  EXPECT_EQ(TMessageVariableParser::ParseVariables(u"%n%"_s), u"new"_s);

  // The counter's own count is still 1 here, so with the cache off the next two expansions give 2
  // and 3.
  TMessageVariableParser::RegisterVariable(u"%n%"_s, counter, true);
  TMessageVariableParser::SetCacheEnabled(false);
  EXPECT_EQ(TMessageVariableParser::GetCachedCount(), 0);
  EXPECT_EQ(TMessageVariableParser::ParseVariables(u"%n%"_s), u"2"_s);
  EXPECT_EQ(TMessageVariableParser::ParseVariables(u"%n%"_s), u"3"_s);

  TMessageVariableParser::UnregisterVariable(u"%N%"_s);
  // Unregistering a name that was never registered does not throw.
  TMessageVariableParser::UnregisterVariable(u"%never%"_s);
  EXPECT_FALSE(TMessageVariableParser::IsVariableRegistered(u"%n%"_s));

  EXPECT_THROW(TMessageVariableParser::RegisterVariable(u""_s, counter, true), EMessageVariableException);
  EXPECT_THROW(TMessageVariableParser::RegisterVariable(u"%x%"_s, nullptr, true), EMessageVariableException);
  // A rejected registration leaves nothing behind.
  EXPECT_FALSE(TMessageVariableParser::IsVariableRegistered(u"%x%"_s));

  // A failing provider leaves ParseVariables and releases the lock.
  TMessageVariableParser::RegisterVariable(
    u"%bad%"_s, []() -> QString { throw std::runtime_error("boom"); }, false);
  EXPECT_THROW(TMessageVariableParser::ParseVariables(u"a %bad%"_s), std::runtime_error);
  // ParseVariables still works after the throw, so a provider's exception does not leave the
  // parser stuck.
  EXPECT_EQ(TMessageVariableParser::ParseVariables(u"%date%"_s).isEmpty(), false);
}
