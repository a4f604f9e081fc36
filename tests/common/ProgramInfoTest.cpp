/*
 * Checks the program's version and naming texts, the release-flag name, and the mapping from the
 * session's language code to an installer language name. The version cases show the formatting
 * rules, the naming checks pin the values this build was configured with, and the language checks
 * use a fake environment first and then the real one with changed locale variables. The real
 * environment's variables are saved before the test and put back after it.
 */
#include "common/CommonProgramInfo.h"
#include "fakes/FakeSystemEnvironment.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

TEST(ProgramInfo, FileVersionTexts)
{
  const struct
  {
    TFileVersion Version;
    QString Text;
  } cases[] = {
    {{26, 8, 0, 0}, u"26.08"_s},     {{26, 8, 1, 0}, u"26.08.1"_s}, {{26, 8, 0, 5}, u"26.08.0.5"_s},
    {{26, 8, 2, 7}, u"26.08.2.7"_s}, {{3, 12, 0, 0}, u"03.12"_s},   {{0, 0, 0, 0}, u"00.00"_s},
    {{100, 1, 0, 0}, u"100.01"_s},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FormatFileVersion(c.Version), c.Text);
}

TEST(ProgramInfo, ReleaseFlagsAndNames)
{
  // Only flags inside the mask count, and the result is one name: 0x1 | 0x2 gives "Debug", 0x2 |
  // 0x8 gives "Beta", and 0x8 alone gives "Private".
  EXPECT_EQ(ReleaseFlagText(0x1 | 0x2, 0x3F), u"Debug"_s);
  EXPECT_EQ(ReleaseFlagText(0x2 | 0x8, 0x3F), u"Beta"_s);
  EXPECT_EQ(ReleaseFlagText(0x8, 0x3F), u"Private"_s);
  // 0x1 is outside the mask 0x2, so no flag is left and the text is empty, as it is for no flags.
  EXPECT_EQ(ReleaseFlagText(0x1, 0x2), u""_s);
  EXPECT_EQ(ReleaseFlagText(0, 0x3F), u""_s);

  // The values this build was configured with.
  EXPECT_EQ(CompanyName(), u"Tarnwick"_s);
  EXPECT_EQ(ProductName(), u"Pigeonpost"_s);
  EXPECT_EQ(InternalName(), u"pigeonpost"_s);
  EXPECT_EQ(FileVersionText(), u"26.08"_s);
  const QString title = ApplicationTitle();
  // Either title is accepted, because a debug build adds the "Debug" suffix.
  EXPECT_TRUE(title == u"Pigeonpost 26.08"_s || title == u"Pigeonpost 26.08 Debug"_s) << title.toStdString();
  EXPECT_TRUE(VendorWebLink(vlSupport).endsWith(u"/action/support/?product=pigeonpost&version=26.08"_s))
    << VendorWebLink(vlSupport).toStdString();
}

TEST(ProgramInfo, InstallerLanguage)
{
  const struct
  {
    std::u16string Code;
    QString Name;
  } cases[] = {
    {u"DE", u"German"_s},  {u"de", u"German"_s}, {u"pt", u"BrazilianPortuguese"_s},
    {u"Zh", u"Chinese"_s}, {u"xx", u""_s},       {u"", u""_s},
    {u"deu", u""_s},
  };
  TFakeSystemEnvironment environment;
  for (const auto &c : cases) {
    environment.FLanguageCode = c.Code;
    EXPECT_EQ(InstallerLanguage(environment), c.Name);
  }
}

TEST(ProgramInfo, SessionLocaleGivesTheLanguageCodeOnLinux)
{
  const struct
  {
    const char *Locale;
    std::u16string Code;
  } cases[] = {
    {"de_DE.UTF-8", u"de"}, {"FR", u"fr"}, {"pt_BR", u"pt"}, {"sl_SI@euro", u"sl"}, {"C", u""},
    {"POSIX", u""},         {"", u""},     {"1x_YY", u""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(platform::LanguageCodeFromLocale(c.Locale), c.Code) << c.Locale;

#ifndef _WIN32
  // LC_ALL wins over LC_MESSAGES, which wins over LANG.
  const auto environment = platform::CreateSystemEnvironment();
  const char *saved[3] = {std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")};
  // Copied into strings, because a pointer returned by getenv may no longer be valid after the
  // setenv calls below.
  const std::string keep[3] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "", saved[2] ? saved[2] : ""};
  unsetenv("LC_ALL");
  setenv("LC_MESSAGES", "ru_RU.UTF-8", 1);
  setenv("LANG", "de_DE.UTF-8", 1);
  // With LC_ALL unset, LC_MESSAGES is used before LANG.
  EXPECT_EQ(InstallerLanguage(*environment), u"Russian"_s);
  setenv("LC_ALL", "nl_NL", 1);
  EXPECT_EQ(InstallerLanguage(*environment), u"Dutch"_s);
  const char *names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (int i = 0; i < 3; ++i)
    saved[i] ? setenv(names[i], keep[i].c_str(), 1) : unsetenv(names[i]);
#endif
}
