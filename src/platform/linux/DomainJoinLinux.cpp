/*
 * Decides whether the machine belongs to a directory domain, and which one, by reading sssd, Samba
 * and Kerberos configuration files. A small INI reader turns each file into lower-cased sections
 * and keys, and Value fetches one entry or an empty string. ReadDomainJoinInfo tries sssd, then
 * Samba with security = ads, then the Kerberos default realm, and stops at the first non-empty
 * name. GetDomainJoinInfo supplies the standard paths and honours KRB5_CONFIG.
 */
#include "platform/linux/DomainJoinLinux.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace platform {

namespace {

using TIni = std::map<std::string, std::map<std::string, std::string>>;

std::string TrimSpaces(const std::string &AText)
{
  const auto first = AText.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return {};
  const auto last = AText.find_last_not_of(" \t\r\n");
  // Keeps the span between the first and last non-blank characters: "  ab \n" gives first 2 and
  // last 3, so "ab".
  return AText.substr(first, last - first + 1);
}

std::string Lower(std::string AText)
{
  std::transform(AText.begin(), AText.end(), AText.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return AText;
}

// Reads "[section]" and "key = value" lines (krb5.conf, sssd.conf, smb.conf
// share this much); keys are lower-cased, nested krb5 blocks are skipped.
TIni ReadIni(const char *APath)
{
  TIni result;
  std::ifstream file(APath);
  if (!file)
    return result;
  std::string line;
  std::string section;
  int depth = 0;
  // Reading stops after 100000 lines, however long the file is.
  for (int count = 0; count < 100000 && std::getline(file, line); ++count) {
    line = TrimSpaces(line);
    if (line.empty() || line[0] == '#' || line[0] == ';')
      continue;
    // A bracketed line counts as a section header only outside a nested block.
    if (line.front() == '[' && line.back() == ']' && depth == 0) {
      section = Lower(TrimSpaces(line.substr(1, line.size() - 2)));
      continue;
    }
    // A line with "{" opens a nested block, such as a realm entry in krb5.conf; no key from that
    // line is stored.
    if (line.find('{') != std::string::npos) {
      ++depth;
      continue;
    }
    if (line.find('}') != std::string::npos) {
      depth = depth > 0 ? depth - 1 : 0;
      continue;
    }
    const auto equals = line.find('=');
    // emplace keeps the first value when a key repeats within a section.
    if (depth == 0 && equals != std::string::npos)
      result[section].emplace(Lower(TrimSpaces(line.substr(0, equals))), TrimSpaces(line.substr(equals + 1)));
  }
  return result;
}

std::string Value(const TIni &AIni, const std::string &ASection, const std::string &AKey)
{
  auto section = AIni.find(ASection);
  if (section == AIni.end())
    return {};
  auto value = section->second.find(AKey);
  return value == section->second.end() ? std::string() : value->second;
}

} // namespace

TDomainJoinInfo GetDomainJoinInfo()
{
  // An empty KRB5_CONFIG counts as unset.
  const char *krb5Config = std::getenv("KRB5_CONFIG");
  return ReadDomainJoinInfo("/etc/sssd/sssd.conf", "/etc/samba/smb.conf",
                            krb5Config && *krb5Config ? krb5Config : "/etc/krb5.conf");
}

TDomainJoinInfo ReadDomainJoinInfo(const char *ASssdConf, const char *ASmbConf, const char *AKrb5Conf)
{
  TDomainJoinInfo info;
  // Sets both fields together and reports whether the name was non-empty. An empty name therefore
  // leaves Joined false and DomainName empty.
  auto joined = [&info](const std::string &ADomain) {
    info.Joined = !ADomain.empty();
    info.DomainName = Lower(ADomain);
    return info.Joined;
  };

  // sssd: the first configured domain, by its directory name when given.
  const TIni sssd = ReadIni(ASssdConf);
  std::string domains = Value(sssd, "sssd", "domains");
  if (!domains.empty()) {
    // "AD, other" gives "AD". With no comma, find returns npos and the whole list is kept.
    const std::string first = TrimSpaces(domains.substr(0, domains.find(',')));
    // Section names were lower-cased when read, so the entry name is lower-cased to match.
    std::string name = Value(sssd, "domain/" + Lower(first), "ad_domain");
    if (name.empty())
      name = Value(sssd, "domain/" + Lower(first), "krb5_realm");
    // With neither key present, the sssd entry name itself stands for the domain.
    if (joined(name.empty() ? first : name))
      return info;
  }
  // winbind: a member server of a directory domain.
  const TIni samba = ReadIni(ASmbConf);
  // The security setting is compared case-insensitively. The realm is lower-cased by joined.
  if (Lower(Value(samba, "global", "security")) == "ads" && joined(Value(samba, "global", "realm")))
    return info;
  // Kerberos: the default realm names the domain.
  const TIni krb5 = ReadIni(AKrb5Conf);
  // Last source, so its result stands whether or not a realm is found.
  joined(Value(krb5, "libdefaults", "default_realm"));
  return info;
}

} // namespace platform
