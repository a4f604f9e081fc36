#pragma once

#include <QString>

#include <cstdint>

namespace platform {
class ISystemEnvironment;
}

// What the program knows about itself: its version, names and release kind,
// all fixed when it is built.

struct TFileVersion
{
  std::uint16_t Major = 0;
  std::uint16_t Minor = 0;
  std::uint16_t Release = 0;
  std::uint16_t Build = 0;
};

// File flags as a version resource keeps them.
constexpr std::uint32_t vffDebug = 0x1;
constexpr std::uint32_t vffPreRelease = 0x2;
constexpr std::uint32_t vffPrivateBuild = 0x8;

// "26.08" for 26.8.0.0, "26.08.1" for 26.8.1.0, "26.08.0.5" for 26.8.0.5.
QString FormatFileVersion(const TFileVersion &AVersion);
// "Debug", "Beta", "Private" or empty, from the flags masked by the mask.
QString ReleaseFlagText(std::uint32_t AFlags, std::uint32_t AFlagsMask);

TFileVersion ProgramFileVersion();
std::uint32_t ProgramFileFlags();
QString FileVersionText();
QString ReleaseFlag();
QString CompanyName();
QString ProductName();
// Always lower case.
QString InternalName();
// Product name, version text and, when there is one, the release flag.
QString ApplicationTitle();

enum TVendorLink
{
  vlHelp,
  vlSupport,
  vlHome,
  vlFeedback
};
QString VendorWebLink(TVendorLink ALink);

// The language name ("German") of a two-letter code, compared without
// regard to case; empty for an unlisted code.
QString LanguageNameFromCode(const QString &ACode);
// The language the installer chose (Linux: the session locale's), or empty.
QString InstallerLanguage(platform::ISystemEnvironment &AEnvironment);
QString InstallerLanguage();
