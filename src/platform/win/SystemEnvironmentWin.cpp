#include "platform/SystemEnvironment.h"
#include "platform/PlatformText.h"

#include <windows.h>

#include <aclapi.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

namespace platform {

namespace {

std::u16string KnownFolder(REFKNOWNFOLDERID AId)
{
  PWSTR path = nullptr;
  std::u16string result;
  if (SUCCEEDED(SHGetKnownFolderPath(AId, KF_FLAG_DEFAULT, nullptr, &path)) && path)
    result = FromWide(path);
  CoTaskMemFree(path);
  return result;
}

// Well-known groups that include ordinary users.
bool IsNonAdminSid(PSID ASid)
{
  static const wchar_t *const Sids[] = {
    L"S-1-1-0", // Everyone
    L"S-1-5-11", // Authenticated Users
    L"S-1-5-32-545", // Users
    L"S-1-5-4", // Interactive
    L"S-1-3-0", // Creator Owner (what a user creates becomes theirs)
  };
  for (const wchar_t *text : Sids) {
    PSID sid = nullptr;
    if (ConvertStringSidToSidW(text, &sid)) {
      const bool same = EqualSid(ASid, sid) != FALSE;
      LocalFree(sid);
      if (same)
        return true;
    }
  }
  return false;
}

class TSystemEnvironmentWin final : public ISystemEnvironment
{
public:
  std::u16string UserAppDataFolder() override { return KnownFolder(FOLDERID_RoamingAppData); }
  std::u16string CommonAppDataFolder() override { return KnownFolder(FOLDERID_ProgramData); }

  std::u16string InstallerLanguageCode() override
  {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Tarnwick\\Seatwarden", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
      return {};
    wchar_t buffer[64] = {};
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    std::u16string result;
    if (RegQueryValueExW(key, L"DefaultLang", nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size) ==
          ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
      buffer[size / sizeof(wchar_t)] = 0;
      result = FromWide(buffer);
    }
    RegCloseKey(key);
    return result;
  }

  std::u16string AdminOnlyWritableProblem(const std::u16string &AFolder) override
  {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring path(AFolder.begin(), AFolder.end());
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS)
      return u"the folder's access list cannot be read";
    std::u16string problem;
    if (!dacl) {
      problem = u"the folder has no access list (everyone has full access)";
    } else {
      const DWORD writeMask = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                              FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
      for (DWORD i = 0; i < dacl->AceCount && problem.empty(); ++i) {
        void *ace = nullptr;
        if (!GetAce(dacl, i, &ace))
          continue;
        auto *header = static_cast<ACE_HEADER *>(ace);
        // Inherit-only entries describe future children, not this folder.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0)
          continue;
        auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(ace);
        if ((allowed->Mask & writeMask) != 0 && IsNonAdminSid(&allowed->SidStart))
          problem = u"ordinary users may create or change files in the folder";
      }
    }
    LocalFree(descriptor);
    return problem;
  }
};

} // namespace

std::unique_ptr<ISystemEnvironment> CreateSystemEnvironment() { return std::make_unique<TSystemEnvironmentWin>(); }

bool HasDisplay()
{
  // A chosen Qt platform (offscreen for tests) needs no desktop.
  wchar_t platform[2] = {};
  if (GetEnvironmentVariableW(L"QT_QPA_PLATFORM", platform, 2) > 0)
    return true;
  // Services and scheduled tasks that run whether or not a user is logged on
  // get a window station nobody sees: a window there waits for ever.
  HWINSTA station = GetProcessWindowStation();
  USEROBJECTFLAGS flags{};
  if (!station || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), nullptr))
    return true;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

namespace {
bool StandardHandleLeadsSomewhere(DWORD AWhich)
{
  HANDLE handle = GetStdHandle(AWhich);
  return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}
} // namespace

bool AnswersReachAConsole()
{
  static const bool reach = [] {
    // Redirected by whoever started us (a script, a scheduled task, CI).
    if (StandardHandleLeadsSomewhere(STD_OUTPUT_HANDLE) || StandardHandleLeadsSomewhere(STD_ERROR_HANDLE))
      return true;
    // A windowed program gets no console of its own; started from a console
    // window it writes into that one.
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
      return false;
    FILE *stream = nullptr;
    freopen_s(&stream, "CONOUT$", "w", stdout);
    freopen_s(&stream, "CONOUT$", "w", stderr);
    return true;
  }();
  return reach;
}

bool ShippedDataMayLieApart() { return false; }

bool UpdatesThroughInstaller() { return true; }

std::u16string SystemFamilyName() { return u"Windows"; }

} // namespace platform
