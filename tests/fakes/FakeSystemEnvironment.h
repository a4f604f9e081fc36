#pragma once

#include "platform/SystemEnvironment.h"

#include <string>

// A scripted operating system: folders, language code and the verdict on
// shared folders are whatever the test sets.
class TFakeSystemEnvironment : public platform::ISystemEnvironment
{
public:
  std::u16string FUserAppData;
  std::u16string FCommonAppData;
  std::u16string FLanguageCode;
  // Empty: every shared folder counts as administrators-only.
  std::u16string FSharedFolderProblem;
  // Use the real check of this machine instead of FSharedFolderProblem.
  bool FRealSharedFolderCheck = false;

  std::u16string UserAppDataFolder() override { return FUserAppData; }
  std::u16string CommonAppDataFolder() override { return FCommonAppData; }
  std::u16string InstallerLanguageCode() override { return FLanguageCode; }
  std::u16string AdminOnlyWritableProblem(const std::u16string &AFolder) override
  {
    if (FRealSharedFolderCheck)
      return platform::CreateSystemEnvironment()->AdminOnlyWritableProblem(AFolder);
    return FSharedFolderProblem;
  }
};
