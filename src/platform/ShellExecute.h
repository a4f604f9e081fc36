#pragma once

#include <string>

namespace platform {

// Asks the shell to perform AOperation ("open", "edit", ...; empty for the
// default) on AFile with AParameters in ADirectory, shown as AShowMode (the
// Windows SW_ numbers). True when the shell accepted the request; otherwise
// AError holds the system's text for the failure. On Linux only opening a
// document or folder without parameters is supported (xdg-open).
bool ShellExecuteFile(const std::u16string &AOperation, const std::u16string &AFile, const std::u16string &AParameters,
                      const std::u16string &ADirectory, int AShowMode, std::u16string &AError);

// The full path of AName in the operating system's own program folder
// (Windows: System32), so that a program of that name that lies elsewhere on
// the search path is never the one started; empty when the folder is not
// known (Linux has none).
std::u16string SystemProgramPath(const std::u16string &AName);

} // namespace platform
