/*
 * Derives the program's self-description from build-time constants: the version numbers, the debug
 * and pre-release bits, and the name strings. FileVersionText and InternalName feed both
 * ApplicationTitle and VendorWebLink, so titles and vendor links show the same version text. The
 * installer language is looked up through an environment interface a caller can pass in; the
 * parameterless form creates the platform's own.
 */
#include "common/CommonProgramInfo.h"

#include "common/CommonBuildInfo.h"
#include "common/CommonFormat.h"
#include "common/CommonText.h"
#include "platform/SystemEnvironment.h"

using namespace Qt::StringLiterals;

QString FormatFileVersion(const TFileVersion &AVersion)
{
  if (AVersion.Build != 0)
    return Format(u"%.2d.%.2d.%d.%d"_s, AVersion.Major, AVersion.Minor, AVersion.Release, AVersion.Build);
  if (AVersion.Release == 0)
    return Format(u"%.2d.%.2d"_s, AVersion.Major, AVersion.Minor);
  return Format(u"%.2d.%.2d.%d"_s, AVersion.Major, AVersion.Minor, AVersion.Release);
}

QString ReleaseFlagText(std::uint32_t AFlags, std::uint32_t AFlagsMask)
{
  // Bits outside the mask are ignored, and the checks run in order, so flags 0x3 with a mask of
  // 0xB give "Debug", not "Beta".
  const std::uint32_t flags = AFlags & AFlagsMask;
  if (flags & vffDebug)
    return u"Debug"_s;
  if (flags & vffPreRelease)
    return u"Beta"_s;
  if (flags & vffPrivateBuild)
    return u"Private"_s;
  return {};
}

TFileVersion ProgramFileVersion()
{
  return {PIGEONPOST_VERSION_MAJOR, PIGEONPOST_VERSION_MINOR, PIGEONPOST_VERSION_PATCH, PIGEONPOST_VERSION_TWEAK};
}

std::uint32_t ProgramFileFlags()
{
  std::uint32_t flags = 0;
  // Only the debug and pre-release bits come from the build; the private-build bit is never set
  // here.
  if (PIGEONPOST_DEBUG_BUILD)
    flags |= vffDebug;
  if (PIGEONPOST_PRERELEASE_BUILD)
    flags |= vffPreRelease;
  return flags;
}

QString FileVersionText() { return FormatFileVersion(ProgramFileVersion()); }

QString ReleaseFlag() { return ReleaseFlagText(ProgramFileFlags(), vffDebug | vffPreRelease | vffPrivateBuild); }

QString CompanyName() { return QString::fromUtf16(PIGEONPOST_COMPANY_NAME); }

QString ProductName() { return QString::fromUtf16(PIGEONPOST_PRODUCT_NAME); }

QString InternalName() { return AsciiLower(QString::fromUtf16(PIGEONPOST_INTERNAL_NAME_TEXT)); }

QString ApplicationTitle()
{
  QString title = ProductName() + u' ' + FileVersionText();
  const QString flag = ReleaseFlag();
  if (!flag.isEmpty())
    title += u' ' + flag;
  return title;
}

QString VendorWebLink(TVendorLink ALink)
{
  static const char16_t *const Paths[] = {u"/action/help/", u"/action/support/", u"/action/home/",
                                          u"/action/feedback/"};
  // Any value outside vlHelp..vlFeedback falls back to the home path, so Paths is never read out
  // of range; vlFeedback is 3 and picks the fourth entry.
  const int index = (ALink >= vlHelp && ALink <= vlFeedback) ? int(ALink) : int(vlHome);
  return Format(u"%s%s?product=%s&version=%s"_s, QString::fromUtf16(PIGEONPOST_VENDOR_URL_TEXT),
                QString::fromUtf16(Paths[index]), InternalName(), FileVersionText());
}

QString LanguageNameFromCode(const QString &ACode)
{
  static const struct
  {
    const char16_t *Code;
    const char16_t *Name;
  } Languages[] = {
    {u"en", u"English"},   {u"de", u"German"},
    {u"fr", u"French"},    {u"ru", u"Russian"},
    {u"uk", u"Ukrainian"}, {u"es", u"Spanish"},
    {u"it", u"Italian"},   {u"sl", u"Slovenian"},
    {u"ca", u"Catalan"},   {u"nl", u"Dutch"},
    {u"ja", u"Japanese"},  {u"ko", u"Korean"},
    {u"pl", u"Polish"},    {u"pt", u"BrazilianPortuguese"},
    {u"tr", u"Turkish"},   {u"zh", u"Chinese"},
  };
  // Linear scan in table order; the first code equal to ACode regardless of case wins, so "DE"
  // gives "German".
  for (const auto &language : Languages)
    if (SameText(ACode, QString::fromUtf16(language.Code)))
      return QString::fromUtf16(language.Name);
  return {};
}

QString InstallerLanguage(platform::ISystemEnvironment &AEnvironment)
{
  return LanguageNameFromCode(QString::fromStdU16String(AEnvironment.InstallerLanguageCode()));
}

QString InstallerLanguage() { return InstallerLanguage(*platform::CreateSystemEnvironment()); }
